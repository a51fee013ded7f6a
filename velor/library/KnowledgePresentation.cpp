/*
 * Turns a knowledge item and its processing status into the words, symbol names and flags that the
 * list rows and the detail view show. The functions keep no state: each reads only its arguments,
 * and the text lines are built by collecting the parts that exist and joining them. Interface
 * words go through L10n, while file names and links are shown as they are.
 */
#include "library/KnowledgePresentation.h"

#include "app/L10n.h"
#include "library/LibraryFormats.h"

#include <QStringList>

namespace {

const QString kSeparator = QStringLiteral(" · ");

// Only an empty string counts as missing here; one made of spaces is still shown as a part.
bool hasText(const std::optional<QString> &text) { return text && !text->isEmpty(); }

// The state already counts the indexed characters.
bool showsCharacterCount(const KnowledgeItemStatus &status)
{
    // All three conditions are needed: a count of 0, or a count on an item that is not ready, does
    // not suppress the byte size in the subtitle.
    return status.indexStatus == KnowledgeItemStatus::IndexStatus::ready && status.indexChars && *status.indexChars > 0;
}

} // namespace

namespace KnowledgePresentation {

QString symbol(KnowledgeItem::Kind kind)
{
    switch (kind) {
    case KnowledgeItem::Kind::url:
        return QStringLiteral("link");
    case KnowledgeItem::Kind::text:
        return QStringLiteral("text.alignleft");
    case KnowledgeItem::Kind::file:
        return QStringLiteral("doc.text");
    case KnowledgeItem::Kind::fileImage:
        return QStringLiteral("doc.richtext");
    }
    // Reached only by a value outside the enumeration, which gets the same symbol as a file.
    return QStringLiteral("doc.text");
}

std::optional<QString> statusText(const KnowledgeItem &item, const KnowledgeItemStatus &status)
{
    // The flag says whether the item is a web page, the one kind whose failure label offers a
    // retry.
    return status.displayLabel(item.kind == KnowledgeItem::Kind::url);
}

QString subtitle(const KnowledgeItem &item, const KnowledgeItemStatus &status)
{
    QStringList parts;
    if (const std::optional<QString> state = statusText(item, status))
        parts << *state;
    if (item.kind == KnowledgeItem::Kind::fileImage)
        parts << L10n::format(QStringLiteral("不参与检索"));
    if (hasText(item.source))
        parts << L10n::format(*item.source);
    if (hasText(item.fileName))
        parts << *item.fileName;
    else if (hasText(item.url))
        parts << *item.url;
    // A ready item with 1200 indexed characters shows no size; the same item after a failure does,
    // if its byte count is above 0.
    if (item.extractedByteCount && *item.extractedByteCount > 0 && !showsCharacterCount(status))
        parts << LibraryFormats::fileStyleByteCount(*item.extractedByteCount);
    if (parts.isEmpty())
        return L10n::format(QStringLiteral("知识库资料"));
    return parts.join(kSeparator);
}

bool failed(const KnowledgeItemStatus &status)
{
    return status.indexStatus == KnowledgeItemStatus::IndexStatus::failed;
}

bool dimmed(const KnowledgeItem &item, const KnowledgeItemStatus &status)
{
    // The setting is optional, and an unset value does not equal false, so an item without a known
    // setting is not dimmed, in line with switchOn().
    return status.enabled == false && item.kind != KnowledgeItem::Kind::fileImage;
}

bool switchOn(const KnowledgeItemStatus &status)
{
    return status.enabled.value_or(true);
}

QString metaLine(const KnowledgeItem &item)
{
    QStringList parts;
    if (hasText(item.source))
        parts << L10n::format(*item.source);
    if (item.extractedByteCount && *item.extractedByteCount > 0)
        parts << LibraryFormats::fileStyleByteCount(*item.extractedByteCount);
    if (item.pageCount && *item.pageCount > 0)
        parts << L10n::format(QStringLiteral("{0} 页"), {*item.pageCount});
    parts << LibraryFormats::abbreviatedDateTime(item.addedAt);
    return parts.join(kSeparator);
}

} // namespace KnowledgePresentation
