#pragma once

#include <QString>

// The session-token store as the application shell hands it around (MacSessionTokenStore): one
// keychain item, service and account.
class MacSessionTokenStoring {
public:
    virtual ~MacSessionTokenStoring() = default;
    [[nodiscard]] virtual QString service() const = 0;
    [[nodiscard]] virtual QString account() const = 0;
};
