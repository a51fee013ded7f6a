#pragma once

#include "account/CodeSignInProviding.h"
#include "core/Async.h"

#include <QList>

#include <chrono>
#include <exception>

// One call a scripted channel received.
struct FakeCodeSignInCall {
    QString operation; // "requestCode", "verify", "bind"
    QString address;
    QString code;
    bool confirmMerge = false;
};

// A scripted code sign-in channel: records every call and answers with `verifyAnswer`,
// `bindOutcome` or, when set, throws `failure` (once). With a latency the answer waits on the
// scheduler, so a test on the fake clock sees the operation in flight.
template<typename Channel> class FakeCodeSignInProvider final : public Channel {
public:
    using Call = FakeCodeSignInCall;

    QList<Call> calls;
    SessionTokenResponse verifyAnswer { QStringLiteral("session-token"), 1'900'000'000 };
    BindOutcome bindOutcome = BindOutcome::bound();
    std::exception_ptr failure;
    std::chrono::milliseconds latency { 0 };

    QCoro::Task<> requestCode(QString address) override
    {
        calls.append({ QStringLiteral("requestCode"), address, {}, false });
        co_await answer();
    }
    QCoro::Task<SessionTokenResponse> verify(QString address, QString code) override
    {
        calls.append({ QStringLiteral("verify"), address, code, false });
        co_await answer();
        co_return verifyAnswer;
    }
    QCoro::Task<BindOutcome> bind(QString address, QString code, bool confirmMerge) override
    {
        calls.append({ QStringLiteral("bind"), address, code, confirmMerge });
        co_await answer();
        co_return bindOutcome;
    }

private:
    QCoro::Task<> answer()
    {
        if (latency.count() > 0)
            co_await Async::sleepFor(latency);
        if (failure)
            std::rethrow_exception(std::exchange(failure, nullptr));
    }
};

using FakeEmailSignInProvider = FakeCodeSignInProvider<EmailSignInProviding>;
using FakePhoneSignInProvider = FakeCodeSignInProvider<PhoneSignInProviding>;
