/*
 * Holds the library lists' decisions as pure functions: each result depends on the arguments
 * alone, apart from the language and formats behind the count text. Account limits become plain
 * ints with a fallback, row state becomes visible controls or menu entries, and a drop's position
 * and bytes become a side and an id.
 */
#include "library/LibraryPageRules.h"

#include "app/L10n.h"
#include "library/LibraryFormats.h"

#include <algorithm>
#include <limits>

namespace LibraryPageRules {

int clipboardItemCap(const std::optional<Entitlements> &entitlements)
{
    constexpr int kDefault = 20;
    if (!entitlements || !entitlements->clipboardMaxItems || *entitlements->clipboardMaxItems < 1)
        return kDefault;
    // Capped before the cast, since a 64-bit limit above the int range would not survive the
    // narrowing.
    return int(std::min<qint64>(*entitlements->clipboardMaxItems, std::numeric_limits<int>::max()));
}

int knowledgeLimit(const std::optional<Entitlements> &entitlements)
{
    constexpr int kDefault = 20;
    if (!entitlements || !entitlements->knowledgeMaxItems)
        return kDefault;
    // Zero and negative limits become 1 here, whereas clipboardItemCap turns them into 20.
    return int(std::clamp<qint64>(*entitlements->knowledgeMaxItems, 1, std::numeric_limits<int>::max()));
}

QString knowledgeCountText(qsizetype used, int limit, qint64 byteTotal)
{
    QString text = L10n::format(QStringLiteral("已用 {0} / {1} 条"), {qint64(used), limit});
    if (byteTotal >= 1)
        text += QStringLiteral(" · ") + LibraryFormats::formattedByteCount(byteTotal);
    return text;
}

RevealedControls revealedControls(bool hovering, bool focused, bool screenReader, bool selecting)
{
    const bool active = hovering || focused || screenReader;
    return {active && !selecting, active || selecting};
}

QList<PhraseMenuEntry> phraseMenu(bool isFirst, bool isLast, bool isFiltering)
{
    // For a phrase that is alone in the list, "top", "up" and "down" are all disabled.
    QList<PhraseMenuEntry> entries{{QStringLiteral("copy")}, {QStringLiteral("edit")}, {QStringLiteral("top"), !isFirst}};
    if (!isFiltering) {
        entries.append({QStringLiteral("up"), !isFirst});
        entries.append({QStringLiteral("down"), !isLast});
    }
    entries.append({QStringLiteral("select")});
    entries.append({QStringLiteral("delete")});
    return entries;
}

bool dropsBelow(double y, double height)
{
    return y >= height * 0.5;
}

std::optional<QUuid> droppedPhraseId(const QByteArray &data)
{
    // Only the 36-character canonical form, upper or lower case, as the drag source writes it.
    const QString text = QString::fromUtf8(data);
    // The length check comes first because QUuid::fromString also accepts the 38-character form
    // with braces.
    const QUuid id = text.size() == 36 ? QUuid::fromString(text) : QUuid();
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace LibraryPageRules
