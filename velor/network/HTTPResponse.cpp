/*
 * Copies the head of a reply into a value and looks up header fields in it. Text and integer
 * reading both rest on rawValue, which returns the first field whose name matches. The integer
 * reader has no failure result: a missing or unreadable value becomes 0, so a caller cannot tell
 * it from a "0" that was sent.
 */
#include "network/HTTPResponse.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <limits>

std::optional<HTTPResponse> HTTPResponse::from(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return HTTPResponse(reply.url(), status.toInt(), reply.rawHeaderPairs());
}

std::optional<QByteArray> HTTPResponse::rawValue(QByteArrayView name) const
{
    for (const Header &header : m_headers) {
        if (QByteArrayView(header.first).compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return std::nullopt;
}

std::optional<QString> HTTPResponse::value(QByteArrayView name) const
{
    if (auto raw = rawValue(name))
        return QString::fromUtf8(*raw);
    return std::nullopt;
}

qint64 intHeaderValue(const std::optional<QByteArray> &value)
{
    if (!value || value->isEmpty())
        return 0;
    QByteArrayView digits(*value);
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits = digits.sliced(1);
    }
    if (digits.isEmpty())
        return 0;
    // Accumulate towards the negative side, which holds one more value than the positive one.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    qint64 result = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        const int digit = c - '0';
        // Stops before the next step would pass kMin, which ends in 808. With `result` at kMin /
        // 10, a digit 8 still fits, as (kMin + 8) / 10 equals `result`, and a 9 does not.
        if (result < (kMin + digit) / 10)
            return 0;
        result = result * 10 - digit;
    }
    if (negative)
        return result;
    // Has no positive counterpart in 64 bits: "9223372036854775808" gives 0, while the same digits
    // after "-" were returned above.
    if (result == kMin)
        return 0;
    return -result;
}

qint64 intHeaderValue(QByteArrayView name, const HTTPResponse &response)
{
    return intHeaderValue(response.rawValue(name));
}
