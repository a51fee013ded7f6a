#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

// Laid over the voice dialog's header: dragging it moves the window by exactly the pointer's
// movement on the screen (its own arithmetic, not the window manager's move), and a press acts
// while the window is not active.
class VoiceWindowDragArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit VoiceWindowDragArea(QQuickItem *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;

private:
    std::optional<QPointF> m_startMouse;
    std::optional<QPoint> m_startOrigin;
};
