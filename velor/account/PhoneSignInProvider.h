#pragma once

#include "account/MacCodeSignInProviding.h"

#include <memory>

class MacBackendClient;

// Codes sent by text message to a phone number, over the backend (auth/sms/request-code, verify
// and bind). The request and the verification carry no bearer; the bind carries the client's
// session.
class MacPhoneSignInProvider final : public MacPhoneSignInProviding {
public:
    explicit MacPhoneSignInProvider(std::shared_ptr<MacBackendClient> client);

    [[nodiscard]] const std::shared_ptr<MacBackendClient> &client() const { return m_client; }

    QCoro::Task<> requestCode(QString phone) override;
    QCoro::Task<SessionTokenResponse> verify(QString phone, QString code) override;
    QCoro::Task<MacBindOutcome> bind(QString phone, QString code, bool confirmMerge) override;

private:
    std::shared_ptr<MacBackendClient> m_client;
};
