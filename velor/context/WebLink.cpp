/*
 * Turns a typed web address into an http or https link, or refuses it.
 */
#include "context/WebLink.h"

#include "core/Text.h"

#include <QUrl>

std::optional<QString> normalizedWebLink(const QString &typed)
{
    const QString text = Text::trimmed(typed);
    if (text.isEmpty() || text.contains(QLatin1Char(' ')))
        return std::nullopt;
    QString candidate;
    const qsizetype separator = text.indexOf(QStringLiteral("://"));
    if (separator < 0) {
        if (text.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
            return std::nullopt;
        candidate = QStringLiteral("https://") + text;
    } else {
        const QString scheme = text.left(separator).toLower();
        if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
            return std::nullopt;
        candidate = text;
    }
    const QUrl url(candidate, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString host = url.host();
    // A single word such as "notes" parses as a valid host, so validity alone is not enough.
    if (host.isEmpty() || (!host.contains(QLatin1Char('.')) && host != QStringLiteral("localhost")))
        return std::nullopt;
    return candidate;
}
