/*
 * Drags the window by noting the pointer's global position and the window's origin at the press,
 * then placing the window at that origin plus the pointer's travel on each move.
 */
#include "dialog/VoiceWindowDragArea.h"

#include <QMouseEvent>
#include <QQuickWindow>

VoiceWindowDragArea::VoiceWindowDragArea(QQuickItem *parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
}

void VoiceWindowDragArea::mousePressEvent(QMouseEvent *event)
{
    if (!window()) {
        event->ignore();
        return;
    }
    m_startMouse = event->globalPosition();
    m_startOrigin = window()->position();
    event->accept();
}

void VoiceWindowDragArea::mouseMoveEvent(QMouseEvent *event)
{
    if (!window() || !m_startMouse || !m_startOrigin)
        return;
    // Measured from the press, so rounding to whole pixels doesn't add up; global coordinates,
    // because local ones shift with the window.
    const QPointF delta = event->globalPosition() - *m_startMouse;
    window()->setPosition(*m_startOrigin + delta.toPoint());
    event->accept();
}

void VoiceWindowDragArea::mouseReleaseEvent(QMouseEvent *event)
{
    m_startMouse.reset();
    m_startOrigin.reset();
    event->accept();
}

void VoiceWindowDragArea::mouseUngrabEvent()
{
    // Losing the grab ends the drag like a release: later moves find no start.
    m_startMouse.reset();
    m_startOrigin.reset();
}
