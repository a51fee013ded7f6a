/*
 * Defines the logging categories and keeps secrets out of what is logged. Sensitive values are cut
 * down to their length as they are streamed; once install() has run, each finished message also
 * passes through redactingHandler, which masks it with redact() and hands it to the handler that
 * was installed before.
 */
#include "core/Log.h"

#include "core/LogSecrets.h"

#include <QRegularExpression>

// Out of the box a start shows what a user needs, the warnings and errors; the rest of the
// diagnostics (info, debug) are there for the asking: QT_LOGGING_RULES="ai.velor.mac.*.info=true".
Q_LOGGING_CATEGORY(lcApp, "ai.velor.mac.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAudio, "ai.velor.mac.audio", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSpeech, "ai.velor.mac.speech", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUserDataSync, "ai.velor.mac.user-data-sync", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNetwork, "ai.velor.mac.network", QtWarningMsg)
Q_LOGGING_CATEGORY(lcBackend, "ai.velor.mac.backend", QtWarningMsg)
Q_LOGGING_CATEGORY(lcAuth, "ai.velor.mac.auth", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "ai.velor.mac.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHotkey, "ai.velor.mac.hotkey", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFnTrace, "ai.velor.mac.fn-trace", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHoldMeasure, "ai.velor.mac.hold-measure", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSession, "ai.velor.mac.session", QtWarningMsg)
Q_LOGGING_CATEGORY(lcText, "ai.velor.mac.text", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHUD, "ai.velor.mac.hud", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSync, "ai.velor.mac.sync", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHistory, "ai.velor.mac.history", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUpload, "ai.velor.mac.upload", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRecorder, "ai.velor.mac.recorder", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettingsSync, "ai.velor.mac.settings-sync", QtWarningMsg)
Q_LOGGING_CATEGORY(lcNet, "ai.velor.mac.net", QtWarningMsg)
Q_LOGGING_CATEGORY(lcVoice, "ai.velor.mac.voice", QtWarningMsg)
Q_LOGGING_CATEGORY(lcInteractionSound, "ai.velor.mac.interaction-sound", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDuck, "ai.velor.mac.duck", QtWarningMsg)

QDebug operator<<(QDebug debug, const LoggedLength &value)
{
    // Puts the caller's spacing and quoting back on return, so the settings below do not leak into
    // the rest of its line.
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "len=" << value.length;
    return debug;
}

// Only the length of the revealed value reaches the stream, never its text.
QDebug operator<<(QDebug debug, const Sensitive &value)
{
    return debug << LoggedLength(value.reveal());
}

namespace Log {
namespace {

QtMessageHandler previousHandler = nullptr;

void redactingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString safe = redact(message);
    if (previousHandler)
        previousHandler(type, context, safe);
}

} // namespace

QString redact(const QString &line)
{
    // Bearer credentials, the session-token header and anything shaped like a JWT.
    static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[A-Za-z0-9._~+/=-]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Group 1 holds the name, the separator and an opening quote, and is put back by \1:
    // X-Velor-Session-Token: abc becomes X-Velor-Session-Token: <redacted>.
    static const QRegularExpression header(QStringLiteral("(X-Velor-Session-Token[\"']?\\s*[:=]\\s*[\"']?)[^\\s\"',}]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The third part may be empty, so a token with nothing after its second dot is matched too.
    static const QRegularExpression jwt(QStringLiteral("eyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]*"));
    QString result = LogSecrets::masked(line);
    result.replace(bearer, QStringLiteral("\\1<redacted>"));
    result.replace(header, QStringLiteral("\\1<redacted>"));
    result.replace(jwt, QStringLiteral("<redacted>"));
    return result;
}

void install()
{
    // Qt's default handler applies this pattern when it prints, after the redaction, so redact()
    // sees the bare message without time or category.
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-ddThh:mm:ss.zzz} %{if-category}%{category} %{endif}%{type}: %{message}"));
    QtMessageHandler previous = qInstallMessageHandler(redactingHandler);
    // On a second call Qt returns redactingHandler itself. Storing that would make the handler
    // forward to itself without end, so the handler saved first is kept.
    if (previous != redactingHandler)
        previousHandler = previous;
}

} // namespace Log
