#pragma once

#include "account/MacSessionTokenStore.h"
#include "account/MacSessionTokenStoring.h"

// The application's session-token store as the shell hands it to the sign-in manager and the
// announcements.
class MacSessionTokenStoreHandle final : public MacSessionTokenStoring {
public:
    MacSessionTokenStoreHandle(QString service, QString account) : store(std::move(service), std::move(account)) {}
    [[nodiscard]] QString service() const override { return store.service(); }
    [[nodiscard]] QString account() const override { return store.account(); }

    MacSessionTokenStore store;
};
