#include "dialog/MacVoiceWindowDragArea.h"

#include <QMouseEvent>
#include <QQuickWindow>

MacVoiceWindowDragArea::MacVoiceWindowDragArea(QQuickItem *parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
}

void MacVoiceWindowDragArea::mousePressEvent(QMouseEvent *event)
{
    if (!window()) {
        event->ignore();
        return;
    }
    m_startMouse = event->globalPosition();
    m_startOrigin = window()->position();
    event->accept();
}

void MacVoiceWindowDragArea::mouseMoveEvent(QMouseEvent *event)
{
    if (!window() || !m_startMouse || !m_startOrigin)
        return;
    const QPointF delta = event->globalPosition() - *m_startMouse;
    window()->setPosition(*m_startOrigin + delta.toPoint());
    event->accept();
}

void MacVoiceWindowDragArea::mouseReleaseEvent(QMouseEvent *event)
{
    m_startMouse.reset();
    m_startOrigin.reset();
    event->accept();
}

void MacVoiceWindowDragArea::mouseUngrabEvent()
{
    m_startMouse.reset();
    m_startOrigin.reset();
}
