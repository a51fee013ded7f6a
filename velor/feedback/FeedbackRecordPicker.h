#pragma once

#include "history/InteractionLog.h"

#include <QList>
#include <QString>
#include <QVariantList>

class DateFormatter;

// The sheet in which the user picks one recent history entry to attach to a feedback: what it
// lists and how a row reads. The picker only reads; it changes no history data.
namespace FeedbackRecordPicker {

inline constexpr int kLimit = 50;

// The entries the picker lists: the newest first by creation time (equal times keep their order
// in `logs`), at most 50.
[[nodiscard]] QList<InteractionLog> entries(const QList<InteractionLog> &logs);

// The one date formatter of every row for the rest of the run, made at its first use with the
// interface language of that moment (pattern "M月d日 HH:mm" from the string tables).
[[nodiscard]] const DateFormatter &dateFormatter();

// A row's meta line: the date, then "翻译" for a translation, "说说" for an ask or variants entry
// and nothing for a dictation, then whether it failed.
struct Meta {
    QString date;
    QString kindLabel;
    bool failed = false;
};
[[nodiscard]] Meta metaOf(const InteractionLog &log);

// The rows for the view: {id, date, kindLabel, failed, text} per entry, in order.
[[nodiscard]] QVariantList rows(const QList<InteractionLog> &logs);

} // namespace FeedbackRecordPicker
