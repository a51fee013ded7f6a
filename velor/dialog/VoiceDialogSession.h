#pragma once

#include "dialog/VoiceTransport.h"
#include "dialog/VoiceWire.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

enum class VoiceDialogState { idle, connecting, listening, thinking, speaking, ended };

[[nodiscard]] const char *voiceDialogStateName(VoiceDialogState state);

// The state machine of one live voice dialog: opens the connection, introduces the client, tells
// the server when the client listens, turns the server's frames into states and callbacks, and
// ends exactly once. Plays and records nothing; the owner sends the microphone's packets through
// transport() while the state is listening.
//
// Threads: start(), hangUp() and updateEnv() come from the GUI thread, the transport's handlers
// from its delivery thread, an interruption from the audio thread. One recursive mutex guards the
// state machine: each transition happens together with its check, its frames and its callbacks, so
// callbacks reach the owner in the order of the transitions. The callbacks run on the thread that
// caused them (mostly the delivery thread) and must not block.
class VoiceDialogSession {
public:
    using QuotaCallback = std::function<void(qint64 used, qint64 limit, bool exceeded, bool closed)>;

    VoiceDialogSession(std::unique_ptr<VoiceTransport> transport, QUrl wsURL, QString token,
                       VoiceWire::Features features, std::optional<VoiceWire::Env> env);
    ~VoiceDialogSession();
    VoiceDialogSession(const VoiceDialogSession &) = delete;
    VoiceDialogSession &operator=(const VoiceDialogSession &) = delete;

    // Set before start().
    std::function<void(VoiceDialogState)> onState;
    std::function<void(const QString &)> onTranscript;
    std::function<void(const QString &)> onReplySentence;
    std::function<void(const VoiceWire::AgentAction &)> onAction;
    QuotaCallback onVoiceTurnQuota;
    std::function<void(const QByteArray &)> onAudioPacket;
    // No error when the user hung up.
    std::function<void(const std::optional<VoiceTransportError> &)> onEnded;

    [[nodiscard]] VoiceDialogState state() const { return m_state.load(std::memory_order_acquire); }
    [[nodiscard]] VoiceTransport &transport() { return *m_transport; }

    // Connects and queues the hello; only from idle.
    void start();
    // Listen stop, close (code 1000), then the end without an error. Nothing once ended.
    void hangUp();
    // Sends a new env; nothing once ended (and nothing reaches the server before start()).
    void updateEnv(const VoiceWire::Env &env);
    // Tells the server to listen and moves to listening. Nothing once ended.
    void startListening();
    // The owner's interruption (barge-in, a tap on the orb): startListening() only while speaking,
    // decided together with the change. True when it happened.
    bool startListeningIfSpeaking();

    // The transport's handlers.
    void handleText(const QString &text);
    void handleData(const QByteArray &data);
    void handleClose(const std::optional<VoiceTransportError> &error);

private:
    void startListeningLocked();
    void setStateLocked(VoiceDialogState state);
    // The end, reported at most once.
    void finishLocked(const std::optional<VoiceTransportError> &error);

    std::unique_ptr<VoiceTransport> m_transport;
    const QUrl m_wsURL;
    const QString m_token;
    const VoiceWire::Features m_features;
    const std::optional<VoiceWire::Env> m_env;

    mutable std::recursive_mutex m_lock;
    std::atomic<VoiceDialogState> m_state{VoiceDialogState::idle};
    bool m_endedReported = false;
};
