#pragma once

#include "core/VelorError.h"
#include "network/NetworkRetryPolicy.h"

#include <QNetworkReply>
#include <QString>

// A request that got no complete answer: the connection failed, broke off, timed out or was
// cancelled. Carries the failure kind the retry gates decide on and a description for the user
// (sourceText(), a string-table key). Thrown by BackendClient::perform; the request/response
// endpoints turn it into BackendError::network(description), the voice requests into
// BackendError::connectivity(failure) when the failure is network trouble.
class TransportError final : public ErrorSourceText {
public:
    TransportError(NetworkRetryPolicy::Failure failure, QNetworkReply::NetworkError code);

    // A finished reply whose exchange failed: classified with the recorded abort reason and the
    // system's network path status.
    [[nodiscard]] static TransportError from(const QNetworkReply &reply, bool pathUnsatisfied);
    // The caller cancelled before anything was sent.
    [[nodiscard]] static TransportError cancelled();
    // The answer broke off before the body the server announced was complete (Qt does not always
    // report a connection cut mid-body as an error).
    [[nodiscard]] static TransportError incompleteBody();
    // The answer's body went past the request's bound and was not read on. Never retried (a retry
    // would download it again). Says so (kTooLargeText).
    [[nodiscard]] static TransportError tooLarge();
    // The server sent the request to another origin; it is not followed there (the request's
    // token must not travel to another host), and says so (kRedirectedText).
    [[nodiscard]] static TransportError redirectedElsewhere();

    static inline const QString kTooLargeText = QStringLiteral("服务器返回的内容过大");
    static inline const QString kRedirectedText = QStringLiteral("服务器把请求转到了其他地址");

    [[nodiscard]] NetworkRetryPolicy::Failure failure() const { return m_failure; }
    [[nodiscard]] QNetworkReply::NetworkError code() const { return m_code; }

    [[nodiscard]] QString sourceText() const override { return m_text.isEmpty() ? description(m_failure) : m_text; }
    // The failure's kind and Qt's error code ("transport failed (timedOut, code 5)").
    [[nodiscard]] QString logText() const override;

    // The text of each failure kind (simplified Chinese, translated through the string tables).
    [[nodiscard]] static QString description(NetworkRetryPolicy::Failure failure);

private:
    TransportError(NetworkRetryPolicy::Failure failure, QNetworkReply::NetworkError code, QString text);

    NetworkRetryPolicy::Failure m_failure;
    QNetworkReply::NetworkError m_code;
    QString m_text; // the text of a failure that says more than its kind; empty: its kind's
};
