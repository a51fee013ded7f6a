#pragma once

#include "answer/StreamingLineMotion.h"
#include "answer/StreamingLineStyle.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

// Draws a StreamingLineMotion as one line clipped to the item and faded out towards both edges.
// While the motion moves it redraws on every frame of its window; once the motion has settled it
// stops until the motion announces the next change.
class StreamingLineView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(StreamingLineMotion *motion READ motion WRITE setMotion NOTIFY motionChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY styleChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY styleChanged)
    Q_PROPERTY(double brightness READ brightness WRITE setBrightness NOTIFY styleChanged)
    Q_PROPERTY(qreal leftFade READ leftFade WRITE setLeftFade NOTIFY styleChanged)
    Q_PROPERTY(qreal rightFade READ rightFade WRITE setRightFade NOTIFY styleChanged)
    // True while the frame loop runs (until the motion's settledAt).
    Q_PROPERTY(bool animating READ isAnimating NOTIFY animatingChanged)

public:
    explicit StreamingLineView(QQuickItem *parent = nullptr);

    [[nodiscard]] StreamingLineMotion *motion() const { return m_motion; }
    void setMotion(StreamingLineMotion *motion);

    [[nodiscard]] const StreamingLineStyle &style() const { return m_style; }
    void setStyle(const StreamingLineStyle &style);
    [[nodiscard]] QFont font() const { return m_style.font; }
    void setFont(const QFont &font);
    [[nodiscard]] QColor color() const { return m_style.color; }
    void setColor(const QColor &color);
    [[nodiscard]] double brightness() const { return m_style.brightness; }
    void setBrightness(double brightness);
    [[nodiscard]] qreal leftFade() const { return m_style.leftFade; }
    void setLeftFade(qreal fade);
    [[nodiscard]] qreal rightFade() const { return m_style.rightFade; }
    void setRightFade(qreal fade);

    [[nodiscard]] bool isAnimating() const { return m_animating; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void motionChanged();
    void styleChanged();
    void animatingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    // Samples the motion's time, decides whether frames keep coming, and asks for one.
    void frame();
    void setAnimating(bool animating);

    QPointer<StreamingLineMotion> m_motion;
    StreamingLineStyle m_style;
    StreamingLineMotion::Time m_frameTime = StreamingLineMotion::distantPast;
    bool m_animating = false;
    QMetaObject::Connection m_frameClock;
};
