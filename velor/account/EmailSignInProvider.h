#pragma once

#include "account/CodeSignInProviding.h"

#include <memory>

class BackendClient;

// Codes sent to an e-mail address, over the backend (auth/email/request-code, verify and bind).
// The request and the verification carry no bearer; the bind carries the client's session.
class EmailSignInProvider final : public EmailSignInProviding {
public:
    explicit EmailSignInProvider(std::shared_ptr<BackendClient> client);

    [[nodiscard]] const std::shared_ptr<BackendClient> &client() const { return m_client; }

    QCoro::Task<> requestCode(QString email) override;
    QCoro::Task<SessionTokenResponse> verify(QString email, QString code) override;
    QCoro::Task<BindOutcome> bind(QString email, QString code, bool confirmMerge) override;

private:
    std::shared_ptr<BackendClient> m_client;
};
