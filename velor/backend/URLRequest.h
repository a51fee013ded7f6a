#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QUrl>

#include <chrono>
#include <optional>

// One backend request as the client builds it before sending: the URL and header fields, the
// method, the body and the time-out. It is a plain value, so a retry sends exactly the same
// request again (only the bearer token may be read afresh, see BackendClient::reauthorized).
struct URLRequest {
    // The time-out every request starts with; an endpoint may set its own.
    static constexpr double kDefaultTimeoutInterval = 60;

    URLRequest() = default;
    explicit URLRequest(const QUrl &url, QByteArray method = QByteArrayLiteral("GET"),
                        double timeoutInterval = kDefaultTimeoutInterval);

    // URL and header fields. Redirects are never followed by Qt on its own: the client follows
    // only those that stay on the request's origin (BackendClient::perform).
    QNetworkRequest networkRequest;
    QByteArray httpMethod = QByteArrayLiteral("GET");
    QByteArray httpBody;
    // Seconds without any progress (nothing sent, nothing received) after which the request fails
    // as timed out.
    double timeoutInterval = kDefaultTimeoutInterval;
    // The most bytes the answer's body may have; a longer one is not read on but fails the exchange
    // (TransportError::tooLarge). None: no bound.
    std::optional<qint64> maxBodyBytes;

    [[nodiscard]] QUrl url() const { return networkRequest.url(); }
    // A header field's value; none when the field is not set.
    [[nodiscard]] std::optional<QByteArray> value(const QByteArray &field) const;
    // Sets a header field, replacing an earlier value; a null value removes the field.
    void setValue(const QByteArray &field, const QByteArray &value);

    // The time-out as a timer interval: whole milliseconds, rounded up, at least 0 and at most a
    // day (a time-out from outside never overflows a timer).
    [[nodiscard]] std::chrono::milliseconds timeout() const;
};

// Seconds as a timer interval, as URLRequest::timeout() converts them.
[[nodiscard]] std::chrono::milliseconds timerInterval(double seconds);
