#pragma once

#include <QString>

// The session-token store as the application shell hands it around (SessionTokenStore): one
// keychain item, service and account.
class SessionTokenStoring {
public:
    virtual ~SessionTokenStoring() = default;
    [[nodiscard]] virtual QString service() const = 0;
    [[nodiscard]] virtual QString account() const = 0;
};
