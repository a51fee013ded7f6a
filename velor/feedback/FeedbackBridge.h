#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The record card's texts for QML (FeedbackRecordCard).
class FeedbackBridge final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    [[nodiscard]] static FeedbackBridge *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE static QString durationText(double seconds);
    // The record's text as rich text, with the correction drawn as a diff when `hasCorrected`.
    Q_INVOKABLE static QString recordText(const QString &text, bool hasCorrected, const QString &corrected,
                                          const QColor &removedColour, const QColor &insertedColour);

private:
    FeedbackBridge() = default;
};
