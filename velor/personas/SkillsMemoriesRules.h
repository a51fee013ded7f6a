#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The rules of the skills and profile pages that hold no state: limits, what fills a page, which
// menu entries a skill row offers, when a memory was written. Lengths count UTF-16 units of the
// text trimmed of white space and line breaks at both ends.
namespace SkillsMemoriesRules {

inline constexpr int kSkillNameLimit = 20;
inline constexpr int kSkillDescriptionLimit = 150;
inline constexpr int kSkillBodyLimit = 1000;
inline constexpr int kMaxCustomSkills = 20;
inline constexpr int kMemoryLimit = 150;
inline constexpr int kDefaultMemoryMaxItems = 10;

[[nodiscard]] int trimmedLength(const QString &text);

// The skill editor's save: not saving, all three texts non-blank and within their limits.
[[nodiscard]] bool skillEditorCanSave(const QString &name, const QString &description, const QString &body, bool isSaving);
// The memory editor's save: non-blank, within `maxChars`, and for an edit a changed trimmed text.
[[nodiscard]] bool memoryEditorCanSave(const QString &text, const std::optional<QString> &initial, int maxChars);

// What fills the skills page: "signedOut", "loading", "error" or "lists".
[[nodiscard]] QString skillsContent(bool signedIn, bool isLoading, bool hasError);
// What fills the memories card: "error", "syncing", "list" or "empty".
[[nodiscard]] QString memoriesBody(bool hasError, bool isLoading, int count);

// The skill row's menu, in order: "view", "edit", "disable" / "enable", "divider", "moveUp",
// "moveDown", "delete" (the delete entry brings its own divider before it: "divider", "delete").
[[nodiscard]] QStringList skillMenuEntries(bool isCustom, bool enabled, bool hasMoveUp, bool hasMoveDown, bool hasDelete);
// A custom skill shows its body when it is not blank.
[[nodiscard]] bool showsBodyPreview(bool isCustom, const QString &body);

// The most memories the account may keep: `memoryMaxItems` when known (a negative one counts 0),
// else 10.
[[nodiscard]] int memoryMaxItems(const std::optional<qint64> &fromAccount);

// `createdAt` as milliseconds since 1970: up to 10,000,000,000 it is seconds.
[[nodiscard]] double memoryMoment(qint64 createdAt);
// The abbreviated date and short time of `createdAt` in the interface language.
[[nodiscard]] QString memoryDateText(qint64 createdAt);

// `ids` with the one of `id` swapped with its neighbour `offset` away; none when there is no such
// id or neighbour.
[[nodiscard]] std::optional<QList<qint64>> movedIds(QList<qint64> ids, qint64 id, int offset);

} // namespace SkillsMemoriesRules
