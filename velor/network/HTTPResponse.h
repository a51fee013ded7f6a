#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkReply;

// The head of an HTTP response, kept as a value once the reply that carried it is gone: the final
// URL, the status and the header fields. Header names compare without regard to case; a field the
// server sent several times reads as Qt joined it.
class HTTPResponse {
public:
    using Header = QPair<QByteArray, QByteArray>;

    HTTPResponse() = default;
    HTTPResponse(QUrl url, int statusCode, QList<Header> headers = {})
        : m_url(std::move(url)), m_statusCode(statusCode), m_headers(std::move(headers))
    {
    }

    // The head of `reply`; none when the reply carries no HTTP status (not an HTTP response, or
    // no response arrived).
    [[nodiscard]] static std::optional<HTTPResponse> from(const QNetworkReply &reply);

    // Whether a status sends the request to the Location given (301, 302, 303, 307, 308).
    [[nodiscard]] static constexpr bool isRedirect(int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    [[nodiscard]] const QUrl &url() const { return m_url; }
    [[nodiscard]] int statusCode() const { return m_statusCode; }
    [[nodiscard]] const QList<Header> &headers() const { return m_headers; }

    // The field's value as text (UTF-8); none when the field is absent.
    [[nodiscard]] std::optional<QString> value(QByteArrayView name) const;
    [[nodiscard]] std::optional<QByteArray> rawValue(QByteArrayView name) const;

    friend bool operator==(const HTTPResponse &, const HTTPResponse &) = default;

private:
    QUrl m_url;
    int m_statusCode = 0;
    QList<Header> m_headers;
};

// A header read as a decimal integer with an optional leading "+" or "-" ("x-asr-ms": "+120" →
// 120); 0 when the header is absent, empty, not such an integer or outside the 64-bit range.
[[nodiscard]] qint64 intHeaderValue(QByteArrayView name, const HTTPResponse &response);
[[nodiscard]] qint64 intHeaderValue(const std::optional<QByteArray> &value);
