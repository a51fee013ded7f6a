#pragma once

#include <QString>

#include <optional>

// The name to show for the account: the first of display name, e-mail and phone that is not
// blank after trimming (trimmed), else "Velor 用户" in the interface language.
[[nodiscard]] QString accountDisplayName(const std::optional<QString> &displayName, const std::optional<QString> &email,
                                         const std::optional<QString> &phone);
