#pragma once

#include <QString>

#include <optional>

// The name to show for the account: the first of display name, e-mail and phone that is not
// blank after trimming (trimmed), else "Velor 用户" in the interface language.
[[nodiscard]] QString accountDisplayName(const std::optional<QString> &displayName, const std::optional<QString> &email,
                                         const std::optional<QString> &phone);

// Whether an edited nickname may be saved: trimmed, it is not empty, at most 30 UTF-16 units long
// and not the trimmed current nickname (none counts as empty).
[[nodiscard]] bool canSaveNickname(const QString &text, const std::optional<QString> &current);
