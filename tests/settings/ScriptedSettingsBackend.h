#pragma once

#include "settings/SettingsSyncBackend.h"
#include "settings/SettingsSyncTransportError.h"

#include <QList>
#include <QString>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

// Holds a request in flight until the test opens it.
class Gate {
public:
    class Awaiter {
    public:
        explicit Awaiter(Gate &gate) : m_gate(gate) {}
        [[nodiscard]] bool await_ready() const noexcept { return m_gate.m_open; }
        void await_suspend(std::coroutine_handle<> waiter) { m_gate.m_waiter = waiter; }
        void await_resume() const noexcept {}

    private:
        Gate &m_gate;
    };
    [[nodiscard]] Awaiter wait() { return Awaiter(*this); }
    [[nodiscard]] bool isWaiting() const { return bool(m_waiter); }
    void open()
    {
        m_open = true;
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    bool m_open = false;
    std::coroutine_handle<> m_waiter;
};

// The backend's settings calls, answered from a script. Each call takes the next step of its
// queue; with none left, a fetch answers an empty list and a push applies every change.
class ScriptedSettingsBackend final : public SettingsSyncBackend {
public:
    struct Step {
        QByteArray body;            // the JSON answer (a list for fetches, a result for pushes)
        std::exception_ptr error;   // thrown instead
        std::function<void()> during; // runs while the request is in flight
        Gate *gate = nullptr;       // the answer waits for this gate
    };
    [[nodiscard]] static Step answer(QByteArray body, std::function<void()> during = {})
    {
        return Step{std::move(body), nullptr, std::move(during), nullptr};
    }
    template<typename Error>
    [[nodiscard]] static Step fail(Error error, std::function<void()> during = {})
    {
        return Step{{}, std::make_exception_ptr(std::move(error)), std::move(during), nullptr};
    }

    QList<Step> fetches;
    QList<Step> pushes;

    // What was asked.
    int fetchCount = 0;
    QList<SettingsMutation> pushed;

    // The session: a token, or a throw when signed out.
    QString token = QStringLiteral("account-A");
    bool signedIn = true;

    [[nodiscard]] QString sessionToken() const override;
    QCoro::Task<SettingsServerList> fetchSettings() override;
    QCoro::Task<SettingsPushResult> pushSettings(SettingsMutation mutation) override;

    // What the engine's still-current check reads: the token as the account key.
    [[nodiscard]] std::optional<QString> currentAccount() const
    {
        return signedIn ? std::optional<QString>(token) : std::nullopt;
    }
};
