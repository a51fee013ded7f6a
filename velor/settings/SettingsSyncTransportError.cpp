/*
 * Maps an HTTP status and body of a settings call to a typed error and renders that error as text.
 * Status picks the branch first; the body is parsed only for 400 and 403, and one that can't be
 * read falls back to a general error.
 */
#include "settings/SettingsSyncTransportError.h"

#include "core/Json.h"

SettingsSyncTransportError::SettingsSyncTransportError(Kind kind, QString text)
    : m_kind(kind)
    , m_text(std::move(text))
{
    // Kept as a member because what() returns a pointer into these bytes, which must live as long
    // as the error.
    m_what = description().toUtf8();
}

QString SettingsSyncTransportError::description() const
{
    switch (m_kind) {
    case Kind::badRequest:
        return QStringLiteral("badRequest(\"%1\")").arg(m_text);
    case Kind::failed:
        return QStringLiteral("failed(\"%1\")").arg(m_text);
    case Kind::unauthorized:
        return QStringLiteral("unauthorized");
    case Kind::featureOff:
        return QStringLiteral("featureOff");
    case Kind::mutationConflict:
        return QStringLiteral("mutationConflict");
    }
    return {};
}

SettingsSyncTransportError SettingsSyncTransportError::from(int status, const QByteArray &body)
{
    if (status == 400) {
        // Flat: {"error": "<code>"}.
        QString code = QStringLiteral("bad_request");
        // A body that isn't JSON, or has no text under "error", leaves "bad_request" in place.
        if (const auto json = Json::parse(body)) {
            if (auto flat = Json::lenient<QString>(*json, "error"))
                code = *flat;
        }
        if (code == QLatin1String("mutation_conflict"))
            return mutationConflict();
        return badRequest(code);
    }
    if (status == 401)
        return unauthorized();
    if (status == 403) {
        // Nested: {"error": {"code": "<code>"}}.
        if (const auto json = Json::parse(body)) {
            const auto error = Json::lenient<Json::Value>(*json, "error");
            // Any other code, or none, ends as failed("HTTP 403").
            if (error && Json::lenient<QString>(*error, "code") == QStringLiteral("feature_off"))
                return featureOff();
        }
        return failed(QStringLiteral("HTTP 403"));
    }
    return failed(QStringLiteral("HTTP %1").arg(status));
}
