#pragma once

#include <QList>
#include <QString>

#include <optional>

// The sign-in methods offered to the user.
struct LoginMethodKind {
    enum Value { phone, email, apple, google };

    // The methods to offer, in order: in mainland China ("CN", any case) phone, e-mail, Apple,
    // Google; elsewhere (or with no region) Apple, Google, e-mail, phone. Apple and Google only
    // when enabled.
    [[nodiscard]] static QList<Value> available(const std::optional<QString> &region, bool appleEnabled,
                                                bool googleEnabled);
};
