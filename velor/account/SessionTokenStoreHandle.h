#pragma once

#include "account/SessionTokenStore.h"
#include "account/SessionTokenStoring.h"

// The application's session-token store as the shell hands it to the sign-in manager and the
// announcements.
class SessionTokenStoreHandle final : public SessionTokenStoring {
public:
    SessionTokenStoreHandle(QString service, QString account) : store(std::move(service), std::move(account)) {}
    [[nodiscard]] QString service() const override { return store.service(); }
    [[nodiscard]] QString account() const override { return store.account(); }

    SessionTokenStore store;
};
