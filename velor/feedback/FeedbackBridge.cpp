#include "feedback/MacFeedbackBridge.h"

#include "feedback/MacFeedbackRecordCard.h"

MacFeedbackBridge *MacFeedbackBridge::create(QQmlEngine *, QJSEngine *)
{
    return new MacFeedbackBridge(); // owned by the engine
}

QString MacFeedbackBridge::durationText(double seconds)
{
    return MacFeedbackRecordCard::durationText(seconds);
}

QString MacFeedbackBridge::recordText(const QString &text, bool hasCorrected, const QString &corrected, const QColor &removedColour,
                                      const QColor &insertedColour)
{
    return MacFeedbackRecordCard::recordText(text, hasCorrected ? std::optional<QString>(corrected) : std::nullopt, removedColour,
                                             insertedColour);
}
