#pragma once

#include "app/PlatformCallException.h"

#include "core/VelorError.h"

#include <QString>

#include <exception>
#include <optional>
#include <system_error>
#include <type_traits>

namespace detail {
// Logs "MAC-OBJC platform call <label> raised <name>: <reason>" and throws the PlatformCallException.
[[noreturn]] void platformCallRaised(const QString &label, const QString &name, const std::optional<QString> &reason);
// The name and reason of the exception being handled.
[[noreturn]] void platformCallRaisedCurrent(const QString &label);
} // namespace detail

// Runs `body` and returns what it returns. Ordinary errors it throws (typed Velor errors and
// system errors) pass through unchanged; anything else an audio call throws (the audio layer's
// PlatformException, or any other C++ exception) is logged once and turned into a
// PlatformCallException, so a failing device call never unwinds further as something unexpected.
// State the body changed before the exception stays as it was left.
template<typename Body>
auto guardPlatformCall(const QString &label, Body &&body) -> std::invoke_result_t<Body>
{
    try {
        return body();
    } catch (const VelorError &) {
        throw;
    } catch (const std::system_error &) {
        throw;
    } catch (...) {
        detail::platformCallRaisedCurrent(label);
    }
}
