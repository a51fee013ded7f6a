#pragma once

#include "account/MacCodeSignInProviding.h"

#include <memory>

class MacBackendClient;

// Codes sent to an e-mail address, over the backend (auth/email/request-code, verify and bind).
// The request and the verification carry no bearer; the bind carries the client's session.
class MacEmailSignInProvider final : public MacEmailSignInProviding {
public:
    explicit MacEmailSignInProvider(std::shared_ptr<MacBackendClient> client);

    [[nodiscard]] const std::shared_ptr<MacBackendClient> &client() const { return m_client; }

    QCoro::Task<> requestCode(QString email) override;
    QCoro::Task<SessionTokenResponse> verify(QString email, QString code) override;
    QCoro::Task<MacBindOutcome> bind(QString email, QString code, bool confirmMerge) override;

private:
    std::shared_ptr<MacBackendClient> m_client;
};
