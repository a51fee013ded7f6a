#pragma once

#include <QDebug>
#include <QLoggingCategory>
#include <QString>

// Diagnostics: one logging category per area, named "ai.velor.mac.<category>". Lines start with an
// upper-case area tag followed by key=value pairs, durations in milliseconds:
//     qCInfo(lcNetwork).noquote() << "MAC-NET kind=timedOut attempt=2 ms=412";
// Areas add their categories here so that every name is declared once.
Q_DECLARE_LOGGING_CATEGORY(lcApp)      // "ai.velor.mac.app"
Q_DECLARE_LOGGING_CATEGORY(lcAudio)    // "ai.velor.mac.audio"
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)  // "ai.velor.mac.network"
Q_DECLARE_LOGGING_CATEGORY(lcBackend)  // "ai.velor.mac.backend"
Q_DECLARE_LOGGING_CATEGORY(lcAuth)     // "ai.velor.mac.auth"
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // "ai.velor.mac.settings"
Q_DECLARE_LOGGING_CATEGORY(lcHotkey)   // "ai.velor.mac.hotkey"
Q_DECLARE_LOGGING_CATEGORY(lcFnTrace)  // "ai.velor.mac.fn-trace"
Q_DECLARE_LOGGING_CATEGORY(lcHoldMeasure) // "ai.velor.mac.hold-measure"
Q_DECLARE_LOGGING_CATEGORY(lcSession)  // "ai.velor.mac.session"
Q_DECLARE_LOGGING_CATEGORY(lcText)     // "ai.velor.mac.text"
Q_DECLARE_LOGGING_CATEGORY(lcHUD)      // "ai.velor.mac.hud"
Q_DECLARE_LOGGING_CATEGORY(lcSync)     // "ai.velor.mac.sync"
Q_DECLARE_LOGGING_CATEGORY(lcHistory)  // "ai.velor.mac.history"
Q_DECLARE_LOGGING_CATEGORY(lcUpload)   // "ai.velor.mac.upload"
Q_DECLARE_LOGGING_CATEGORY(lcRecorder) // "ai.velor.mac.recorder"
Q_DECLARE_LOGGING_CATEGORY(lcSettingsSync) // "ai.velor.mac.settings-sync"
Q_DECLARE_LOGGING_CATEGORY(lcNet)      // "ai.velor.mac.net": the backend client's "MAC-NET" lines
Q_DECLARE_LOGGING_CATEGORY(lcVoice)    // "ai.velor.mac.voice": the live voice dialog, short lower-case phrases
Q_DECLARE_LOGGING_CATEGORY(lcInteractionSound) // "ai.velor.mac.interaction-sound": the chimes, "MAC-CHIME"
Q_DECLARE_LOGGING_CATEGORY(lcDuck)     // "ai.velor.mac.duck": the output ducking, "MAC-DUCK"
Q_DECLARE_LOGGING_CATEGORY(lcSpeech)   // "ai.velor.mac.speech": on-device recognition, "asr …" (counts and times only)
Q_DECLARE_LOGGING_CATEGORY(lcUserDataSync) // "ai.velor.mac.user-data-sync": the user-data sync, "USER-DATA-SYNC: …"

// What may be logged about a user's text or a secret: never the text, only its length.
// `qCInfo(lcText) << LoggedLength(text)` prints "len=12". There is deliberately no way to stream
// a Sensitive value itself.
struct LoggedLength {
    explicit LoggedLength(const QString &text) : length(text.size()) {}
    explicit LoggedLength(qsizetype size) : length(size) {}
    qsizetype length;
};
QDebug operator<<(QDebug debug, const LoggedLength &value);

// Holds a secret (token, code, password) or a user's text. It converts to nothing implicitly and
// streams into a log line as its length only; reveal() is the one way to the value.
class Sensitive {
public:
    Sensitive() = default;
    explicit Sensitive(QString value) : m_value(std::move(value)) {}
    [[nodiscard]] const QString &reveal() const { return m_value; }
    [[nodiscard]] bool isEmpty() const { return m_value.isEmpty(); }
    friend bool operator==(const Sensitive &, const Sensitive &) = default;

private:
    QString m_value;
};
QDebug operator<<(QDebug debug, const Sensitive &value);

namespace Log {

// Installs the process's message handler: a readable pattern and one redaction point that masks
// every value LogSecrets holds and anything that looks like a bearer token, a session token or a
// JWT before a line is written. The first thing main() does, before any line can be written.
void install();

// The redaction itself (exposed for tests).
[[nodiscard]] QString redact(const QString &line);

} // namespace Log
