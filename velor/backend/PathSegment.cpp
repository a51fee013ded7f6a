/*
 * Encodes an identifier as a single URL path segment, so "a/b" becomes "a%2Fb"; pathSegment turns
 * a refusal into an exception.
 */
#include "backend/PathSegment.h"

#include "backend/BackendError.h"
#include "core/Log.h"

#include <QUrl>

std::optional<QString> encodedPathSegment(const QString &identifier)
{
    // Percent-encoding leaves dots as they are, so "." and ".." have to be refused by name.
    if (identifier.isEmpty() || identifier == QLatin1String(".") || identifier == QLatin1String(".."))
        return std::nullopt;
    // QUrl's unreserved set is exactly A-Z a-z 0-9 "-" "." "_" "~".
    return QString::fromLatin1(QUrl::toPercentEncoding(identifier));
}

QString pathSegment(const QString &identifier)
{
    if (auto segment = encodedPathSegment(identifier))
        return *segment;
    qCWarning(lcNet).noquote() << "MAC-NET refused identifier in path" << LoggedLength(identifier);
    throw BackendError::network(QStringLiteral("请求地址无效"));
}
