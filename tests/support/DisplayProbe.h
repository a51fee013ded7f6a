#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

// A test's own connection to an X display, to ask the server what input sent now would reach:
// which window a click at a point goes to, and whether a program has taken the keyboard for itself
// (a menu does when it opens; until then keys go to the window that had the focus).
class DisplayProbe {
public:
    explicit DisplayProbe(const QByteArray &display);
    ~DisplayProbe();
    DisplayProbe(const DisplayProbe &) = delete;
    DisplayProbe &operator=(const DisplayProbe &) = delete;

    [[nodiscard]] bool isConnected() const { return m_connection != nullptr; }

    // Moves the pointer to `point` and answers where the window the server then finds under it
    // lies on the screen: the program's own window (inside the window manager's frame), in screen
    // co-ordinates. None when the pointer is over the bare root window.
    std::optional<QRect> windowUnderPointerAt(QPoint point);

    // The windows on screen (mapped, and every window they are in too) whose WM_CLASS instance
    // name holds `instance` in any case, as xdotool's --classname matches (a program started as
    // velor-update-test is "velor" too), as X window ids in decimal (the form xdotool takes). A window that goes
    // while the tree is read is left out and the rest are still found: xdotool's search gives up
    // at the first such window and finds none, which a test waiting for a menu to go reads as
    // gone, and a test about to open one as nothing shown before it.
    [[nodiscard]] QStringList shownWindows(const QByteArray &instance);

    // Starts listening for a keyboard grab: every window on the display now reports its focus
    // changes to this connection. When a program grabs the keyboard, the server tells the window
    // that had the focus (or the root, when the focus follows the pointer or is nowhere) that the
    // grab took it; a grab takes only a window that is on screen. Call it before the action that
    // grabs.
    void watchKeyboardGrab();
    // Whether a grab took the keyboard since watchKeyboardGrab(); reads what has arrived, does not
    // wait.
    bool keyboardGrabbed();

    // What the screen shows in `area` (screen co-ordinates, cut to the screen); a null image when
    // the server did not answer.
    [[nodiscard]] QImage grab(const QRect &area);

    // Takes the keyboard, as a program's key grab does while its key is down: the X server tells
    // the window that had the focus that the grab took it. False when the server refused.
    bool grabKeyboard();
    void ungrabKeyboard();

private:
    void selectFocusChanges(std::uint32_t window);

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
    bool m_grabbed = false;
};
