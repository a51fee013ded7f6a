/*
 * Turns state handed in as plain values into yes/no answers, limits, moved lists and fixed words
 * that a view can switch on. Nothing is kept between calls. Where several flags could apply, the
 * order of the checks decides and the first that holds wins, so a page shows one state at a time.
 * Each length is taken after the same trimming, so a counter and a save check agree.
 */
#include "personas/SkillsMemoriesRules.h"

#include "app/DateText.h"
#include "core/Text.h"

#include <algorithm>
#include <limits>

namespace SkillsMemoriesRules {

int trimmedLength(const QString &text)
{
    return int(Text::trimmed(text).size());
}

bool skillEditorCanSave(const QString &name, const QString &description, const QString &body, bool isSaving)
{
    if (isSaving)
        return false;
    const int n = trimmedLength(name);
    const int d = trimmedLength(description);
    const int b = trimmedLength(body);
    // A text of blanks alone trims to length 0 and blocks the save like an empty one.
    if (n == 0 || d == 0 || b == 0)
        return false;
    return n <= kSkillNameLimit && d <= kSkillDescriptionLimit && b <= kSkillBodyLimit;
}

bool memoryEditorCanSave(const QString &text, const std::optional<QString> &initial, int maxChars)
{
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty() || trimmed.size() > maxChars)
        return false;
    if (!initial)
        return true;
    // Both sides are trimmed, so "tea " against "tea" is no change and can't be saved.
    return trimmed != Text::trimmed(*initial);
}

QString skillsContent(bool signedIn, bool isLoading, bool hasError)
{
    if (!signedIn)
        return QStringLiteral("signedOut");
    if (isLoading)
        return QStringLiteral("loading");
    if (hasError)
        return QStringLiteral("error");
    return QStringLiteral("lists");
}

QString memoriesBody(bool hasError, bool isLoading, int count)
{
    if (hasError)
        return QStringLiteral("error");
    // Syncing needs an empty list: with 3 memories at hand a running load leaves the list in view.
    if (isLoading && count == 0)
        return QStringLiteral("syncing");
    if (count > 0)
        return QStringLiteral("list");
    return QStringLiteral("empty");
}

QStringList skillMenuEntries(bool isCustom, bool enabled, bool hasMoveUp, bool hasMoveDown, bool hasDelete)
{
    if (!isCustom)
        return {QStringLiteral("view")};
    // An enabled skill that can only move down and be deleted gives edit, disable, divider,
    // moveDown, divider, delete.
    QStringList entries{QStringLiteral("edit"), enabled ? QStringLiteral("disable") : QStringLiteral("enable")};
    if (hasMoveUp || hasMoveDown)
        entries.append(QStringLiteral("divider"));
    if (hasMoveUp)
        entries.append(QStringLiteral("moveUp"));
    if (hasMoveDown)
        entries.append(QStringLiteral("moveDown"));
    if (hasDelete)
        entries << QStringLiteral("divider") << QStringLiteral("delete");
    return entries;
}

bool showsBodyPreview(bool isCustom, const QString &body)
{
    return isCustom && !Text::isBlank(body);
}

int memoryMaxItems(const std::optional<qint64> &fromAccount)
{
    if (!fromAccount)
        return kDefaultMemoryMaxItems;
    // Clamped while still 64 bits wide, so 5,000,000,000 becomes 2,147,483,647 instead of
    // wrapping, and -3 becomes 0.
    return int(std::clamp<qint64>(*fromAccount, 0, std::numeric_limits<int>::max()));
}

double memoryMoment(qint64 createdAt)
{
    // 1,700,000,000 is taken as seconds and becomes 1,700,000,000,000; that larger value passes
    // through unchanged.
    return createdAt <= 10'000'000'000LL ? double(createdAt) * 1000.0 : double(createdAt);
}

QString memoryDateText(qint64 createdAt)
{
    return DateFormatter(QStringLiteral("yMMMdjmm"), DateFormatter::Form::skeleton).format(memoryMoment(createdAt));
}

// With ids 5, 7, 9, moving 7 by 1 finds i = 1 and j = 2 and gives 5, 9, 7; moving 5 by -1 gives j
// = -1 and so no list.
std::optional<QList<qint64>> movedIds(QList<qint64> ids, qint64 id, int offset)
{
    const qsizetype i = ids.indexOf(id);
    if (i < 0)
        return std::nullopt;
    const qsizetype j = i + offset;
    if (j < 0 || j >= ids.size())
        return std::nullopt;
    ids.swapItemsAt(i, j);
    return ids;
}

} // namespace SkillsMemoriesRules
