/*
 * Writes a floating window's state and stacking straight to the X server, and answers whether the
 * screen is composited, where the screens lie and where the pointer is. The X11 methods borrow the
 * connection Qt already holds; without one, compositing() reports false and the two writers return
 * having done nothing. Screens and pointer come from Qt's own calls. States and stacking are
 * wishes for the window manager to interpret, so neither writer reports whether they were granted.
 */
#include "platform/windows/linux/X11FloatingPanelSystem.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Borrowed from Qt, so callers must not disconnect it. Null when there is no application object
// yet or when it runs on a platform other than X11.
xcb_connection_t *connection()
{
    const auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Waits for the server's answer, so each call costs a round trip. The 0 lets the server create an
// atom that doesn't exist yet, which leaves XCB_ATOM_NONE to mean a failed request.
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return value;
}

} // namespace

bool X11FloatingPanelSystem::compositing() const
{
    xcb_connection_t *c = connection();
    if (!c)
        return false;
    // The default screen's number is in the display name (":0.1"); Qt connects to screen 0
    // unless told otherwise.
    const QByteArray display = qgetenv("DISPLAY");
    // A dot counts only after the colon, as a host name may hold dots too: ":0.1" has its colon at
    // 0 and its dot at 2 and gives screen 1, while "my.host:0" has its dot at 2 and its colon at 7
    // and gives 0.
    const int dot = display.lastIndexOf('.');
    const int colon = display.lastIndexOf(':');
    const int screen = dot > colon ? display.mid(dot + 1).toInt() : 0;
    const xcb_atom_t selection = atom(c, ("_NET_WM_CM_S" + QByteArray::number(screen)).constData());
    if (selection == XCB_ATOM_NONE)
        return false;
    // A compositing manager announces itself by owning this selection, so having an owner is the
    // whole test. A failed reply counts as no compositor.
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = reply && reply->owner != XCB_NONE;
    free(reply);
    return owned;
}

void X11FloatingPanelSystem::prepare(QWindow &window, bool listed)
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    // winId() creates the native window if there is none yet, so the hints can be written before
    // the window is first shown.
    const auto id = xcb_window_t(window.winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    std::vector<xcb_atom_t> atoms;
    // Keep what is there (Qt merges its own hints the same way when it maps the window).
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr);
    // A window without the property answers with type None, and the list then starts empty. The
    // length is in bytes and an atom takes 4, so 8 bytes give two atoms.
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto *existing = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        atoms.assign(existing, existing + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    for (const char *name : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                             "_NET_WM_STATE_SKIP_PAGER"}) {
        // For a listed panel the two SKIP_ states are not added; any that the window already
        // carries stay.
        if (listed && std::strstr(name, "SKIP_") != nullptr)
            continue;
        const xcb_atom_t wanted = atom(c, name);
        if (std::find(atoms.begin(), atoms.end(), wanted) == atoms.end())
            atoms.push_back(wanted);
    }
    // Replace mode overwrites the whole list, which is why the existing states had to be read
    // first.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
    // On every desktop: the sticky desktop number as well.
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_flush(c);
}

void X11FloatingPanelSystem::orderBelow(QWindow &window, QWindow &sibling)
{
    xcb_connection_t *c = connection();
    // Tested with handle() because winId() would create a missing native window instead of
    // reporting it.
    if (!c || !window.handle() || !sibling.handle())
        return;
    const auto id = xcb_window_t(window.winId());
    const auto above = xcb_window_t(sibling.winId());
    // The values must follow the order of the mask bits: sibling first, then stack mode.
    const uint32_t values[] = {above, XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
    // A window manager that keeps the stacking to itself takes the same wish as a restack request
    // (source 2: the stacking is the user's, not an application's bid for attention).
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = atom(c, "_NET_RESTACK_WINDOW");
    event.data.data32[0] = 2;
    event.data.data32[1] = above;
    event.data.data32[2] = XCB_STACK_MODE_BELOW;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

QList<FloatingPanelSystem::Screen> X11FloatingPanelSystem::screens() const
{
    QList<Screen> list;
    for (const QScreen *screen : QGuiApplication::screens())
        list.append({screen->geometry(), screen->availableGeometry()});
    return list;
}

QPoint X11FloatingPanelSystem::pointer() const { return QCursor::pos(); }
