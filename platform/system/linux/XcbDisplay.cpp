/*
 * Opens a connection to an X server and answers small lookups about it. The screen, visual and
 * format data walked here live in the connection's setup, so pointers to them are valid only until
 * xcb_disconnect. Of the lookups, only xcbAtom waits for the server.
 */
#include "platform/system/linux/XcbDisplay.h"

#include <QtGlobal>

#include <cstdlib>
#include <cstring>

XcbDisplay XcbDisplay::open(const QByteArray &displayName)
{
    if (displayName.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return {};
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    // xcb_connect returns an object even when it fails, and that object must be released with
    // xcb_disconnect as well.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return {};
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The display name picks the screen: ":0.1" sets screenNumber to 1, so the iterator moves on
    // once.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.data) {
        xcb_disconnect(connection);
        return {};
    }
    return {connection, screens.data->root, screens.data};
}

xcb_atom_t xcbAtom(xcb_connection_t *connection, const char *name)
{
    // The 0 asks the server to create the atom if the name is new. The reply is allocated for the
    // caller, hence the free below, which accepts null.
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return atom;
}

const xcb_visualtype_t *xcbVisual(const xcb_screen_t *screen, xcb_visualid_t id)
{
    for (xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths))
        for (xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == id)
                return visuals.data;
    return nullptr;
}

int xcbBitsPerPixel(const xcb_setup_t *setup, uint8_t depth)
{
    for (xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    return 0;
}
