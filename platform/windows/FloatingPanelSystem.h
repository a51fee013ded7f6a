#pragma once

#include <QPoint>
#include <QRect>
#include <QList>

class QWindow;

// The window system's side of floating panels (the HUD): whether translucent windows are drawn
// translucent, and the hints that keep a panel above every window, on every desktop and (unless it
// is one the user works with) out of the task bar. GUI thread.
//
// Linux (X11): translucency needs a compositing manager (an owner of the _NET_WM_CM_Sn
// selection); the hints are _NET_WM_STATE ABOVE, STICKY, SKIP_TASKBAR and SKIP_PAGER, written
// before every map (a window manager drops the state of a withdrawn window). Restacking is a
// ConfigureWindow with the sibling and stack mode Below, which a window manager carries out for
// the windows it manages.
class FloatingPanelSystem {
public:
    virtual ~FloatingPanelSystem() = default;

    // A compositing manager draws this screen: panels may be translucent.
    [[nodiscard]] virtual bool compositing() const = 0;
    // Writes the floating hints on a created, not yet shown window; a `listed` one stays in the
    // taskbar and the window switcher (a window the user works with).
    virtual void prepare(QWindow &window, bool listed) = 0;
    // Stacks a shown window directly below `sibling` (both floating panels).
    virtual void orderBelow(QWindow &window, QWindow &sibling) = 0;

    // The screens as panels are placed on them: frames, the visible areas and the pointer.
    struct Screen {
        QRect frame;
        QRect available;
    };
    [[nodiscard]] virtual QList<Screen> screens() const = 0;
    [[nodiscard]] virtual QPoint pointer() const = 0;

    // The process-wide one: the window system's unless a test installed another.
    [[nodiscard]] static FloatingPanelSystem &shared();
    static void setShared(FloatingPanelSystem *system);
};
