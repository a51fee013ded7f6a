#pragma once

#include "account/CodeSignInProviding.h"

#include <memory>

class BackendClient;

// Codes sent by text message to a phone number, over the backend (auth/sms/request-code, verify
// and bind). The request and the verification carry no bearer; the bind carries the client's
// session.
class PhoneSignInProvider final : public PhoneSignInProviding {
public:
    explicit PhoneSignInProvider(std::shared_ptr<BackendClient> client);

    [[nodiscard]] const std::shared_ptr<BackendClient> &client() const { return m_client; }

    QCoro::Task<> requestCode(QString phone) override;
    QCoro::Task<SessionTokenResponse> verify(QString phone, QString code) override;
    QCoro::Task<BindOutcome> bind(QString phone, QString code, bool confirmMerge) override;

private:
    std::shared_ptr<BackendClient> m_client;
};
