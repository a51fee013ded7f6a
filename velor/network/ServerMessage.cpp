/*
 * Pairs a server-written text with its language and decides whether the user sees it or a
 * fallback. Constructor and header reader share one trimming helper, so a blank language counts as
 * none.
 */
#include "network/ServerMessage.h"

#include "core/Text.h"
#include "network/HTTPResponse.h"

namespace {

std::optional<QString> trimmedOrNone(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    QString trimmed = Text::trimmed(*value);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

ServerMessage::ServerMessage(QString text, const std::optional<QString> &lang)
    : text(std::move(text)), lang(trimmedOrNone(lang))
{
}

std::optional<QString> ServerMessage::langFrom(const std::optional<HTTPResponse> &response)
{
    if (!response)
        return std::nullopt;
    return trimmedOrNone(response->value("X-Velor-Message-Lang"));
}

QString ServerMessage::displayText(const QString &fallback) const
{
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty())
        return fallback;
    if (lang)
        return trimmed;
    // Without a language, one ideograph anywhere is enough: "错误 42" is shown, "Error 42" gives the
    // fallback.
    for (const QChar c : trimmed) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return trimmed;
    }
    return fallback;
}
