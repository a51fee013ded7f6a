/*
 * Chooses the text shown when a knowledge request fails, either from the error body or from the
 * kind of transport failure. The busy text is the common fallback: message() uses it when the
 * server offers nothing to show, networkMessage() for a time-out.
 */
#include "context/KnowledgeRequestFailure.h"

#include "app/L10n.h"
#include "core/Json.h"

namespace {

// Kept untranslated, because message() compares against it; translation happens where the text is
// returned.
QString busyText()
{
    return QStringLiteral("现在使用的人比较多，请稍等几秒再试");
}

} // namespace

std::optional<ServerMessage> KnowledgeRequestFailure::serverMessage(const QByteArray &body, const std::optional<QString> &lang)
{
    const auto json = Json::parse(body);
    if (!json || !json->is_object())
        return std::nullopt;
    std::optional<QString> text;
    if (const auto error = Json::lenient<Json::Value>(*json, "error"))
        text = Json::lenient<QString>(*error, "message");
    if (!text)
        text = Json::lenient<QString>(*json, "message");
    if (!text)
        return std::nullopt;
    return ServerMessage(*text, lang);
}

QString KnowledgeRequestFailure::message(const QByteArray &body, const std::optional<QString> &lang)
{
    if (const auto message = serverMessage(body, lang)) {
        const QString shown = message->displayText(busyText());
        // Getting the fallback back means there is no other server text to show, so the translated
        // busy text below is used.
        if (shown != busyText())
            return shown;
    }
    return L10n::format(busyText());
}

QString KnowledgeRequestFailure::networkMessage(NetworkRetryPolicy::Failure failure)
{
    if (failure == NetworkRetryPolicy::Failure::timedOut)
        return L10n::format(busyText());
    return L10n::format(QStringLiteral("网络异常,请稍后再试"));
}
