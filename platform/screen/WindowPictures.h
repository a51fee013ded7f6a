#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

// The top-level windows of the desktop and pictures of single windows. Thread-safe: each call
// opens what it needs.
//
// Linux (X11): the window manager's _NET_CLIENT_LIST_STACKING (bottom to top) with each window's
// _NET_WM_PID, WM_CLASS, _NET_WM_WINDOW_TYPE and map state. A window's picture is cut from the
// Composite pixmap of its top-level window (the window manager's frame) when the server offers
// Composite and that window is redirected (a compositing manager runs), else it is the root
// window's pixels over the window. No permission exists on X11; on Wayland there is no window
// list and no picture.
class WindowPictures {
public:
    struct Window {
        quint32 id = 0;
        qint32 processIdentifier = 0; // 0: unknown
        QString windowClass;          // the class part of WM_CLASS
        QRect frame;                  // in root pixels, without the window manager's frame
        bool viewable = false;        // mapped and its parents too
        bool normal = false;          // an ordinary application window (no dock, desktop, menu, notification)
        friend bool operator==(const Window &, const Window &) = default;
    };

    virtual ~WindowPictures() = default;

    // The windows in the window manager's stacking order, bottom first; empty without a display.
    [[nodiscard]] virtual QList<Window> windows() = 0;
    // The window's pixels at its size (RGB32); none when it cannot be read.
    [[nodiscard]] virtual std::optional<QImage> picture(const Window &window) = 0;

    // The process-wide one: the X11 one (on DISPLAY) unless a test installed another.
    [[nodiscard]] static WindowPictures &shared();
    static void setShared(WindowPictures *pictures);
};
