#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The desktop's reduce-motion setting for QML (ReduceMotion::shared(), followed live).
class ReduceMotionSetting : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool reduced READ isReduced NOTIFY reducedChanged)

public:
    explicit ReduceMotionSetting(QObject *parent = nullptr);

    [[nodiscard]] bool isReduced() const;

Q_SIGNALS:
    void reducedChanged();
};
