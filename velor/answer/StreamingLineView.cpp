/*
 * Drives the redraws of a caption line and hands the drawing to StreamingLineRenderer. A change of
 * the motion, or a swapped window frame while animating, leads to frame(), which stores the
 * current time, compares it with settledAt and requests a repaint; paint() then draws the motion
 * at that stored time. Style setters only request a repaint, so they redraw the last sampled
 * moment.
 */
#include "answer/StreamingLineView.h"

#include "answer/StreamingLineRenderer.h"

#include <QPainter>
#include <QQuickWindow>

StreamingLineView::StreamingLineView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setFillColor(Qt::transparent);
    m_style.color = Qt::white;
}

void StreamingLineView::setMotion(StreamingLineMotion *motion)
{
    if (m_motion == motion)
        return;
    // Without this the previous motion would keep triggering frames of a view that no longer shows
    // it.
    if (m_motion)
        disconnect(m_motion, nullptr, this, nullptr);
    m_motion = motion;
    if (m_motion)
        connect(m_motion, &StreamingLineMotion::changed, this, &StreamingLineView::frame);
    Q_EMIT motionChanged();
    frame();
}

void StreamingLineView::setStyle(const StreamingLineStyle &style)
{
    m_style = style;
    Q_EMIT styleChanged();
    update();
}

void StreamingLineView::setFont(const QFont &font)
{
    if (m_style.font == font)
        return;
    m_style.font = font;
    Q_EMIT styleChanged();
    update();
}

void StreamingLineView::setColor(const QColor &color)
{
    if (m_style.color == color)
        return;
    m_style.color = color;
    Q_EMIT styleChanged();
    update();
}

void StreamingLineView::setBrightness(double brightness)
{
    if (qFuzzyCompare(m_style.brightness, brightness))
        return;
    m_style.brightness = brightness;
    Q_EMIT styleChanged();
    update();
}

void StreamingLineView::setLeftFade(qreal fade)
{
    // The comparison is relative: 0 matches only 0, so even a tiny fade set after 0 gets through.
    if (qFuzzyCompare(m_style.leftFade, fade))
        return;
    m_style.leftFade = fade;
    Q_EMIT styleChanged();
    update();
}

void StreamingLineView::setRightFade(qreal fade)
{
    if (qFuzzyCompare(m_style.rightFade, fade))
        return;
    m_style.rightFade = fade;
    Q_EMIT styleChanged();
    update();
}

void StreamingLineView::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange) {
        disconnect(m_frameClock);
        // Each frame the window has put on screen asks for the next one while the line moves;
        // emitted on the render thread with the threaded loop, so delivered queued here.
        if (value.window)
            m_frameClock = connect(value.window, &QQuickWindow::frameSwapped, this, [this] {
                // Checked on delivery, so a swap that arrives after the motion has settled
                // requests nothing and the loop ends.
                if (m_animating)
                    frame();
            });
    }
    QQuickPaintedItem::itemChange(change, value);
}

void StreamingLineView::frame()
{
    if (!m_motion) {
        // The repaint that follows draws nothing, which removes the line of the previous motion.
        setAnimating(false);
        update();
        return;
    }
    m_frameTime = m_motion->now();
    // The first frame at or past settledAt ends the loop but is still painted, so the line is left
    // in its rest state.
    setAnimating(m_frameTime < m_motion->settledAt());
    update();
}

void StreamingLineView::setAnimating(bool animating)
{
    if (m_animating == animating)
        return;
    m_animating = animating;
    Q_EMIT animatingChanged();
}

void StreamingLineView::paint(QPainter *painter)
{
    if (!m_motion)
        return;
    StreamingLineRenderer::paintFrame(*painter, size(), *m_motion, m_style, m_frameTime);
}
