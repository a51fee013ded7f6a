#pragma once

#include "core/VelorError.h"

// The server refused to delete the account with this session (a 403 to the deletion challenge):
// the user has to sign in again first. The account page shows its message.
class AccountDeletionRefusal final : public VelorError {
public:
    static inline const QString domain = QStringLiteral("VelorAccountDeletion");
    static constexpr int code = 403;

    [[nodiscard]] QString sourceText() const override { return QStringLiteral("为保护账号安全，请重新登录后再注销"); }
};
