#pragma once

#include "dialog/VoiceDialogAudio.h"
#include "dialog/VoiceDialogEngine.h"

#include "core/Async.h"

#include <QByteArrayList>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>

// The voice dialog's audio as a test plays it: its start takes `startDelay` on the scheduler (the
// fake clock) and fails when asked; the test raises the callbacks the audio threads would.
// Everything the controller asked of it is recorded.
class ScriptedDialogAudio final : public VoiceDialogAudio {
public:
    std::chrono::milliseconds startDelay{0};
    bool startFails = false;

    QCoro::Task<> start() override
    {
        record(QStringLiteral("start"));
        if (startDelay.count() > 0)
            co_await Async::sleepFor(startDelay);
        if (startFails)
            throw VoiceDialogEngineError();
        record(QStringLiteral("started"));
    }
    void stop() override { record(QStringLiteral("stop")); }
    void stopPlayback() override { record(QStringLiteral("stopPlayback")); }
    void playDownlink(const QByteArray &packet) override
    {
        std::lock_guard lock(m_lock);
        m_played << packet;
    }
    void setMuted(bool muted) override { m_muted = muted; }
    [[nodiscard]] bool muted() const override { return m_muted; }
    void setSpeaking(bool speaking) override { m_speaking = speaking; }
    [[nodiscard]] bool speaking() const override { return m_speaking; }

    [[nodiscard]] QStringList calls() const
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    [[nodiscard]] QByteArrayList played() const
    {
        std::lock_guard lock(m_lock);
        return m_played;
    }

private:
    void record(const QString &call)
    {
        std::lock_guard lock(m_lock);
        m_calls << call;
    }
    mutable std::mutex m_lock;
    QStringList m_calls;
    QByteArrayList m_played;
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_speaking{false};
};
