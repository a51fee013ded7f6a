#pragma once

#include "answer/StreamingLineMotion.h"
#include "speech/LiveCaptionText.h"

#include "platform/time/Scheduler.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// What drives one live caption view: every value written to the caption text moves the streaming
// line and wakes the caption; 1.5 s after the last value it rests (the view dims it). The rest
// timer runs on the shared Scheduler and stops when the view (its owner) goes. GUI thread.
class LiveCaptionDriver : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LiveCaptionText *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(StreamingLineMotion *motion READ motion CONSTANT)
    Q_PROPERTY(QFont font READ font CONSTANT)
    Q_PROPERTY(bool resting READ resting NOTIFY restingChanged)

public:
    static constexpr qreal kLineWidth = 168;
    static constexpr std::chrono::milliseconds kRestAfter{1500};

    explicit LiveCaptionDriver(QObject *parent = nullptr);
    ~LiveCaptionDriver() override;

    [[nodiscard]] LiveCaptionText *model() const { return m_model; }
    // Follows `model` from now on, starting with its current value.
    void setModel(LiveCaptionText *model);
    [[nodiscard]] StreamingLineMotion *motion() const { return m_motion; }
    // The caption's font: the system font at 13 points, regular.
    [[nodiscard]] static QFont captionFont();
    [[nodiscard]] QFont font() const { return captionFont(); }
    [[nodiscard]] bool resting() const { return m_resting; }

Q_SIGNALS:
    void modelChanged();
    void restingChanged();

private:
    void show(const QString &value);
    void setResting(bool resting);

    QPointer<LiveCaptionText> m_model;
    QMetaObject::Connection m_modelConnection;
    StreamingLineMotion *m_motion;
    bool m_resting = false;
    ScheduledCall m_restTimer;
};
