#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

// The two waits of a code form: the resend link's (60 s after a code went out) and the send
// button's (the server's delay after a rate-limited request). Each tick lowers both by one
// second; nothing else lowers them.
struct CodeCountdowns {
    static constexpr int kResendSeconds = 60;

    int resend = 0;
    int send = 0;

    // True when either changed.
    bool tick()
    {
        if (resend == 0 && send == 0)
            return false;
        if (resend > 0)
            --resend;
        if (send > 0)
            --send;
        return true;
    }
    void codeSent() { resend = kResendSeconds; }
    // True when the server named a wait.
    bool sendRefused(int retryAfter)
    {
        if (retryAfter <= 0)
            return false;
        send = retryAfter;
        return true;
    }
};

// Awaits a code request that runs on after the form that started it went away; only its effect
// on the form (`done`, with whether a code was sent) is dropped then.
template<typename Form>
QCoro::Task<> finishCodeRequest(QPointer<Form> form, QCoro::Task<bool> request, std::function<void(bool)> done)
{
    const bool sent = co_await std::move(request);
    if (form)
        done(sent);
}
