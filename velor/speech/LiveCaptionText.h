#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The caption text the HUD's caption strip shows; writing `value` is the only way to drive the
// view, and every write is announced (the same text again still wakes the caption). Empty at
// creation. GUI thread.
class LiveCaptionText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the HUD controller owns the caption text")
    Q_PROPERTY(QString value READ value NOTIFY valueChanged)

public:
    using QObject::QObject;

    [[nodiscard]] QString value() const { return m_value; }
    void setValue(const QString &value)
    {
        m_value = value;
        Q_EMIT valueChanged();
    }

Q_SIGNALS:
    void valueChanged();

private:
    QString m_value;
};
