/*
 * Holds a request's fields on top of QNetworkRequest and converts its time-out from seconds into a
 * bounded timer interval.
 */
#include "backend/URLRequest.h"

#include <cmath>

URLRequest::URLRequest(const QUrl &url, QByteArray method, double timeoutInterval)
    : networkRequest(url), httpMethod(std::move(method)), timeoutInterval(timeoutInterval)
{
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}

std::optional<QByteArray> URLRequest::value(const QByteArray &field) const
{
    // Asked first because rawHeader() returns an empty array for a missing field, just as for one
    // set to an empty value.
    if (!networkRequest.hasRawHeader(field))
        return std::nullopt;
    return networkRequest.rawHeader(field);
}

void URLRequest::setValue(const QByteArray &field, const QByteArray &value)
{
    networkRequest.setRawHeader(field, value);
}

std::chrono::milliseconds URLRequest::timeout() const
{
    return timerInterval(timeoutInterval);
}

std::chrono::milliseconds timerInterval(double seconds)
{
    constexpr double kMaxMilliseconds = 24.0 * 3600 * 1000;
    // Rounding up keeps a tiny time-out alive: 0.0004 s becomes 1 ms, not 0.
    const double milliseconds = std::ceil(seconds * 1000.0);
    if (!(milliseconds > 0)) // also NaN
        return std::chrono::milliseconds(0);
    // Bounded while still a double, since casting a value beyond qint64's range is undefined;
    // infinity ends up as 86,400,000 ms.
    return std::chrono::milliseconds(qint64(std::min(milliseconds, kMaxMilliseconds)));
}
