#pragma once

#include "account/MacSessionTokenStoring.h"

// Stands in for MacSessionTokenStore until the session keychain is built: names the item only.
class StandInSessionTokenStore final : public MacSessionTokenStoring {
public:
    StandInSessionTokenStore(QString service, QString account) : m_service(std::move(service)), m_account(std::move(account)) {}
    [[nodiscard]] QString service() const override { return m_service; }
    [[nodiscard]] QString account() const override { return m_account; }

private:
    QString m_service;
    QString m_account;
};
