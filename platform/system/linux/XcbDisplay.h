#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

// A connection of our own to the X server (the named display, else $DISPLAY) and its root
// window. Unset when there is no display or the server refuses; the caller owns the connection
// and ends it with xcb_disconnect.
struct XcbDisplay {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;

    [[nodiscard]] static XcbDisplay open(const QByteArray &displayName = {});
};

// The atom of a name, interned; XCB_NONE when the server does not answer.
[[nodiscard]] xcb_atom_t xcbAtom(xcb_connection_t *connection, const char *name);
