#pragma once

#include <QColor>
#include <QString>

#include <optional>

// The texts of the record card that shows the history entry attached to a feedback: the length
// of its recording and its text with the correction drawn as a diff.
namespace FeedbackRecordCard {

// Seconds as "m:ss", rounded to the nearest second (halves away from zero), negative as 0:
// 59.5 → "1:00", 3725 → "62:05".
[[nodiscard]] QString durationText(double seconds);

// The record's text as rich text for a text view: without a correction the text alone; with one,
// the common prefix, the removed middle struck through in `removedColour` on a faint background,
// the inserted middle in `insertedColour` on a faint background, and the common suffix. The texts
// are escaped and keep their line breaks and spaces.
[[nodiscard]] QString recordText(const QString &text, const std::optional<QString> &corrected, const QColor &removedColour,
                                 const QColor &insertedColour);

} // namespace FeedbackRecordCard
