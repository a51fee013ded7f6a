#pragma once

#include <QList>
#include <QString>

#include <optional>

// The kinds of user data that follow the server across devices, in their processing order. The
// raw values are the keys of the server's "dataRevs" object.
enum class UserDataKind { settings, dictionary, phrases, knowledge, memories, souls, skills, history };

namespace UserDataKinds {
[[nodiscard]] const QList<UserDataKind> &allCases();
[[nodiscard]] QString rawValue(UserDataKind kind);
// The kind named exactly `text`; none for anything else.
[[nodiscard]] std::optional<UserDataKind> fromRawValue(const QString &text);
} // namespace UserDataKinds
