/*
 * Turns history entries into what the picker shows: entries() orders and cuts them, and rows()
 * maps each one through metaOf() to the named values of a row.
 */
#include "feedback/FeedbackRecordPicker.h"

#include "app/AppLanguage.h"
#include "app/DateText.h"
#include "app/L10n.h"
#include "history/TranslationEntry.h"

#include <QVariantMap>

#include <algorithm>

namespace FeedbackRecordPicker {

QList<InteractionLog> entries(const QList<InteractionLog> &logs)
{
    // Sorting works on a copy, so the caller's list keeps its order.
    QList<InteractionLog> sorted = logs;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const InteractionLog &a, const InteractionLog &b) { return a.createdAt > b.createdAt; });
    // Cut after sorting, so that the oldest go: of 60 entries the 10 oldest are dropped.
    if (sorted.size() > kLimit)
        sorted.resize(kLimit);
    return sorted;
}

const DateFormatter &dateFormatter()
{
    // Made once: a later change of the interface language keeps the first one's pattern and locale.
    static const DateFormatter formatter(L10n::format(QStringLiteral("M月d日 HH:mm")), DateFormatter::Form::pattern,
                                         AppLanguages::code(L10n::currentLanguage()));
    return formatter;
}

Meta metaOf(const InteractionLog &log)
{
    Meta meta;
    meta.date = dateFormatter().format(log.createdAt);
    // The translation test comes first, so an entry that passes it is labelled a translation even
    // when its kind is ask or variants. Kinds that match neither branch keep an empty label.
    if (isTranslationEntry(log.sourceVerb, log.taskLabel))
        meta.kindLabel = L10n::format(QStringLiteral("翻译"));
    else if (log.kind == InteractionKind::ask || log.kind == InteractionKind::variants)
        meta.kindLabel = L10n::format(QStringLiteral("说说"));
    // Any other status, an empty one included, reads as not failed.
    meta.failed = log.status == QStringLiteral("failed");
    return meta;
}

QVariantList rows(const QList<InteractionLog> &logs)
{
    QVariantList list;
    list.reserve(logs.size());
    for (const InteractionLog &log : logs) {
        const Meta meta = metaOf(log);
        list.append(QVariantMap{{QStringLiteral("id"), log.id},
                                {QStringLiteral("date"), meta.date},
                                {QStringLiteral("kindLabel"), meta.kindLabel},
                                {QStringLiteral("failed"), meta.failed},
                                {QStringLiteral("text"), log.displayText()}});
    }
    return list;
}

} // namespace FeedbackRecordPicker
