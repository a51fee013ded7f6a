/*
 * Passes text requests from QML on to FeedbackRecordCard and keeps no state of its own.
 */
#include "feedback/FeedbackBridge.h"

#include "feedback/FeedbackRecordCard.h"

FeedbackBridge *FeedbackBridge::create(QQmlEngine *, QJSEngine *)
{
    return new FeedbackBridge(); // owned by the engine
}

QString FeedbackBridge::durationText(double seconds)
{
    return FeedbackRecordCard::durationText(seconds);
}

QString FeedbackBridge::recordText(const QString &text, bool hasCorrected, const QString &corrected, const QColor &removedColour,
                                      const QColor &insertedColour)
{
    // QML passes a flag and a string; an empty `corrected` with the flag set still counts as a
    // correction.
    return FeedbackRecordCard::recordText(text, hasCorrected ? std::optional<QString>(corrected) : std::nullopt, removedColour,
                                             insertedColour);
}
