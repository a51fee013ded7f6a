#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

#include <memory>

// A connection of our own to the X server (the named display, else $DISPLAY), its screen and
// that screen's root window. Unset when there is no display or the server refuses; the caller
// owns the connection and ends it with xcb_disconnect (or hands it to an XcbConnection).
struct XcbDisplay {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    const xcb_screen_t *screen = nullptr; // owned by the connection's setup

    [[nodiscard]] static XcbDisplay open(const QByteArray &displayName = {});
};

struct XcbDisconnect {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
// Owns a connection and ends it when it goes.
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// The screen's visual with this id; none when it has no such visual.
[[nodiscard]] const xcb_visualtype_t *xcbVisual(const xcb_screen_t *screen, xcb_visualid_t id);
// Bits per pixel of the server's pixmap format for `depth`; 0 when it has none.
[[nodiscard]] int xcbBitsPerPixel(const xcb_setup_t *setup, uint8_t depth);

// The atom of a name, interned; XCB_NONE when the server does not answer.
[[nodiscard]] xcb_atom_t xcbAtom(xcb_connection_t *connection, const char *name);
