#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include "platform/time/Scheduler.h"

#include <functional>

// The two waits of a code form: the resend link's (60 s after a code went out) and the send
// button's (the server's delay after a rate-limited request). Each tick lowers both by one
// second; nothing else lowers them.
struct CodeCountdowns {
    static constexpr int kResendSeconds = 60;

    int resend = 0;
    int send = 0;

    [[nodiscard]] bool running() const { return resend > 0 || send > 0; }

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

// Ticks a form's countdowns once a second while one of them runs, and not at all while none does
// (an open form that waits for nothing wakes nobody). `changed` runs after each tick that lowered
// one; call wake() after starting a wait.
class CodeCountdownTicks {
public:
    CodeCountdownTicks(CodeCountdowns &countdowns, QObject *context, std::function<void()> changed)
        : m_countdowns(countdowns), m_context(context), m_changed(std::move(changed))
    {
    }
    ~CodeCountdownTicks() { m_ticks.cancel(); }
    CodeCountdownTicks(const CodeCountdownTicks &) = delete;
    CodeCountdownTicks &operator=(const CodeCountdownTicks &) = delete;

    void wake()
    {
        if (!m_countdowns.running() || m_ticks.isActive())
            return;
        m_ticks = Scheduler::shared().every(std::chrono::seconds(1), m_context, [this] {
            if (m_countdowns.tick())
                m_changed();
            if (!m_countdowns.running())
                m_ticks.cancel();
        });
    }

private:
    CodeCountdowns &m_countdowns;
    QObject *m_context;
    std::function<void()> m_changed;
    ScheduledCall m_ticks;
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
