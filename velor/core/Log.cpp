#include "core/Log.h"

#include "core/LogSecrets.h"

#include <QRegularExpression>

Q_LOGGING_CATEGORY(lcApp, "ai.velor.mac.app")
Q_LOGGING_CATEGORY(lcAudio, "ai.velor.mac.audio")
Q_LOGGING_CATEGORY(lcSpeech, "ai.velor.mac.speech")
Q_LOGGING_CATEGORY(lcUserDataSync, "ai.velor.mac.user-data-sync")
Q_LOGGING_CATEGORY(lcNetwork, "ai.velor.mac.network")
Q_LOGGING_CATEGORY(lcBackend, "ai.velor.mac.backend")
Q_LOGGING_CATEGORY(lcAuth, "ai.velor.mac.auth")
Q_LOGGING_CATEGORY(lcSettings, "ai.velor.mac.settings")
Q_LOGGING_CATEGORY(lcHotkey, "ai.velor.mac.hotkey")
Q_LOGGING_CATEGORY(lcFnTrace, "ai.velor.mac.fn-trace")
Q_LOGGING_CATEGORY(lcHoldMeasure, "ai.velor.mac.hold-measure")
Q_LOGGING_CATEGORY(lcSession, "ai.velor.mac.session")
Q_LOGGING_CATEGORY(lcText, "ai.velor.mac.text")
Q_LOGGING_CATEGORY(lcHUD, "ai.velor.mac.hud")
Q_LOGGING_CATEGORY(lcSync, "ai.velor.mac.sync")
Q_LOGGING_CATEGORY(lcHistory, "ai.velor.mac.history")
Q_LOGGING_CATEGORY(lcUpload, "ai.velor.mac.upload")
Q_LOGGING_CATEGORY(lcRecorder, "ai.velor.mac.recorder")
Q_LOGGING_CATEGORY(lcSettingsSync, "ai.velor.mac.settings-sync")
Q_LOGGING_CATEGORY(lcNet, "ai.velor.mac.net")
Q_LOGGING_CATEGORY(lcVoice, "ai.velor.mac.voice")
Q_LOGGING_CATEGORY(lcInteractionSound, "ai.velor.mac.interaction-sound")
Q_LOGGING_CATEGORY(lcDuck, "ai.velor.mac.duck")

QDebug operator<<(QDebug debug, const LoggedLength &value)
{
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "len=" << value.length;
    return debug;
}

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
    static const QRegularExpression header(QStringLiteral("(X-Velor-Session-Token[\"']?\\s*[:=]\\s*[\"']?)[^\\s\"',}]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression jwt(QStringLiteral("eyJ[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]{4,}\\.[A-Za-z0-9_-]*"));
    QString result = LogSecrets::masked(line);
    result.replace(bearer, QStringLiteral("\\1<redacted>"));
    result.replace(header, QStringLiteral("\\1<redacted>"));
    result.replace(jwt, QStringLiteral("<redacted>"));
    return result;
}

void install()
{
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-ddThh:mm:ss.zzz} %{if-category}%{category} %{endif}%{type}: %{message}"));
    QtMessageHandler previous = qInstallMessageHandler(redactingHandler);
    if (previous != redactingHandler)
        previousHandler = previous;
}

} // namespace Log
