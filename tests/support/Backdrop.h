#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>

// A plain blue window behind the HUD's panels on the test X server, so a black box where a
// panel should be see-through shows, and what the panels draw shows against something.
class Backdrop final : public QRasterWindow {
public:
    static inline const QColor colour{0x4a, 0x78, 0xb0};

    // Most of the screen, but not all of it: the window manager lifts a screen-sized window above
    // every other.
    void showBehindPanels()
    {
        setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(40, 200, -40, -40));
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), colour); }
};
