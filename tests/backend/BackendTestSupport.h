#pragma once

#include "backend/BackendError.h"
#include "backend/TransportError.h"

#include "support/TestHelpers.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// Helpers of the backend client's tests.
namespace BackendTestSupport {

// A readable form of an error for failure messages.
inline QString describe(const BackendError &error)
{
    return QStringLiteral("kind=%1 number=%2 text=%3 scope=%4 failure=%5 message=%6/%7 source=%8")
        .arg(int(error.kind()))
        .arg(error.number())
        .arg(error.text(), error.scope(), NetworkRetryPolicy::rawValue(error.failure()), error.serverMessage().text,
             error.serverMessage().lang.value_or(QStringLiteral("-")), error.sourceText());
}

// Runs `task` to its end and returns the error of type E it threw; none when it succeeded. Any
// other exception passes.
template<typename E, typename T>
std::optional<E> thrown(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    try {
        (void)TestHelpers::runTask(std::move(task), timeout);
    } catch (const E &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace BackendTestSupport
