/*
 * Drives one voice dialog over a transport: start() connects and queues the hello, the server's
 * hello opens the first listening turn, and later frames move the state through thinking and
 * speaking back to listening. Transport handlers and the owner's calls take the same recursive
 * lock, so a check, its frame and its callback stay together. The end comes either from hangUp()
 * or from the transport's close, and m_endedReported lets one of them report it.
 */
#include "dialog/VoiceDialogSession.h"

#include "core/Log.h"

const char *voiceDialogStateName(VoiceDialogState state)
{
    switch (state) {
    case VoiceDialogState::idle: return "idle";
    case VoiceDialogState::connecting: return "connecting";
    case VoiceDialogState::listening: return "listening";
    case VoiceDialogState::thinking: return "thinking";
    case VoiceDialogState::speaking: return "speaking";
    case VoiceDialogState::ended: return "ended";
    }
    return "idle";
}

// The transport must not be null, since the body installs the handlers on it at once.
VoiceDialogSession::VoiceDialogSession(std::unique_ptr<VoiceTransport> transport, QUrl wsURL, QString token,
                                       VoiceWire::Features features, std::optional<VoiceWire::Env> env)
    : m_transport(std::move(transport))
    , m_wsURL(std::move(wsURL))
    , m_token(std::move(token))
    , m_features(std::move(features))
    , m_env(std::move(env))
{
    // The transport never calls these after its close(), which the destructor does first.
    m_transport->onText = [this](const QString &text) { handleText(text); };
    m_transport->onData = [this](const QByteArray &data) { handleData(data); };
    m_transport->onClose = [this](const std::optional<VoiceTransportError> &error) { handleClose(error); };
}

VoiceDialogSession::~VoiceDialogSession()
{
    // Members go in reverse order of declaration, so m_lock and m_state would be gone before
    // m_transport. Closing here keeps a late delivery from touching them.
    m_transport->close();
}

// The caller holds m_lock. Setting the current state again calls nothing: startListening() while
// already listening sends its frame but gives no second onState.
void VoiceDialogSession::setStateLocked(VoiceDialogState state)
{
    const VoiceDialogState previous = m_state.exchange(state, std::memory_order_acq_rel);
    if (previous != state && onState)
        onState(state);
}

void VoiceDialogSession::start()
{
    std::lock_guard guard(m_lock);
    if (state() != VoiceDialogState::idle)
        return;
    // The state changes before connect(), because handleText() answers the server's hello only
    // while connecting.
    setStateLocked(VoiceDialogState::connecting);
    m_transport->connect(m_wsURL, m_token);
    // Queued at once; the transport holds it until the handshake completes.
    m_transport->sendText(VoiceWire::hello(m_features, m_env));
}

void VoiceDialogSession::hangUp()
{
    {
        std::lock_guard guard(m_lock);
        if (state() == VoiceDialogState::ended)
            return;
        m_transport->sendText(VoiceWire::listenStop());
        // Decided here: every later handler finds the state ended, and a transport failure racing
        // the hang-up is not reported.
        m_state.store(VoiceDialogState::ended, std::memory_order_release);
        // close() below may deliver handleClose(); with this set, finishLocked() returns early and
        // onEnded runs once.
        m_endedReported = true;
    }
    // Outside the lock: close() waits for a running delivery, which may be waiting for the lock.
    m_transport->close();
    // The state is already ended, so setStateLocked() would see no change and skip onState; it is
    // called directly instead.
    std::lock_guard guard(m_lock);
    if (onState)
        onState(VoiceDialogState::ended);
    if (onEnded)
        onEnded(std::nullopt);
}

void VoiceDialogSession::updateEnv(const VoiceWire::Env &env)
{
    std::lock_guard guard(m_lock);
    // hangUp() sends listen stop and sets ended under this same lock, so no env can follow the
    // listen stop.
    if (state() == VoiceDialogState::ended)
        return;
    m_transport->sendText(VoiceWire::env(env));
}

void VoiceDialogSession::startListeningLocked()
{
    // The frame goes before the state change: the owner sends microphone packets while listening,
    // and they must follow the listen start.
    m_transport->sendText(VoiceWire::listenStart(QStringLiteral("auto")));
    setStateLocked(VoiceDialogState::listening);
}

void VoiceDialogSession::startListening()
{
    std::lock_guard guard(m_lock);
    // An ended dialog never listens again (an interruption racing the end).
    if (state() == VoiceDialogState::ended)
        return;
    startListeningLocked();
}

bool VoiceDialogSession::startListeningIfSpeaking()
{
    std::lock_guard guard(m_lock);
    if (state() != VoiceDialogState::speaking)
        return false;
    startListeningLocked();
    return true;
}

void VoiceDialogSession::handleText(const QString &text)
{
    // Parsing touches no shared state, so it runs before the lock; an unreadable frame is dropped.
    const auto message = VoiceWire::parse(text);
    if (!message)
        return;
    std::lock_guard guard(m_lock);
    const VoiceDialogState current = state();
    if (current == VoiceDialogState::ended)
        return;
    using Kind = VoiceWire::ServerMessage::Kind;
    switch (message->kind) {
    case Kind::hello:
        // A repeated hello finds another state and sends no second listen start.
        if (current == VoiceDialogState::connecting)
            startListeningLocked();
        break;
    case Kind::stt:
        if (onTranscript)
            onTranscript(message->text);
        // Read again instead of using current: onTranscript may have re-entered the session
        // through the recursive lock and moved the state.
        if (state() == VoiceDialogState::listening)
            setStateLocked(VoiceDialogState::thinking);
        break;
    case Kind::ttsStart:
        // Accepted from listening too, so a reply that comes without a transcript still gets
        // heard.
        if (current == VoiceDialogState::listening || current == VoiceDialogState::thinking)
            setStateLocked(VoiceDialogState::speaking);
        break;
    case Kind::ttsSentence:
        if (onReplySentence)
            onReplySentence(message->text);
        break;
    case Kind::ttsStop:
        // After an interruption the state is already listening, so the late stop of the cut reply
        // changes nothing.
        if (current == VoiceDialogState::speaking)
            startListeningLocked();
        break;
    case Kind::action:
        if (onAction)
            onAction(message->action);
        break;
    case Kind::voiceTurnQuota:
        // A closed quota does not end the dialog; the owner decides what to show.
        if (onVoiceTurnQuota)
            onVoiceTurnQuota(message->used, message->limit, message->exceeded, message->closed);
        break;
    case Kind::emotion:
    case Kind::unknown:
        break;
    }
}

void VoiceDialogSession::handleData(const QByteArray &data)
{
    std::lock_guard guard(m_lock);
    // Packets of a reply still arriving after an interruption are dropped here, as the state has
    // left speaking.
    if (state() == VoiceDialogState::speaking && onAudioPacket)
        onAudioPacket(data);
}

void VoiceDialogSession::handleClose(const std::optional<VoiceTransportError> &error)
{
    std::lock_guard guard(m_lock);
    finishLocked(error);
}

void VoiceDialogSession::finishLocked(const std::optional<VoiceTransportError> &error)
{
    // Set by hangUp() or by an earlier close; whichever came first has reported the end.
    if (m_endedReported)
        return;
    m_endedReported = true;
    const VoiceDialogState previous = m_state.exchange(VoiceDialogState::ended, std::memory_order_acq_rel);
    if (error)
        qCInfo(lcVoice).noquote() << "session ended with error" << error->description;
    if (previous != VoiceDialogState::ended && onState)
        onState(VoiceDialogState::ended);
    if (onEnded)
        onEnded(error);
}
