#include "support/DisplayProbe.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A reply of xcb, freed with it.
template<typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply *reply)
{
    return {reply, &std::free};
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const auto reply = owned(xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The answer to a request, or none when the server refused it (its window has gone meanwhile): the
// error is dropped here rather than queued among the events.
template<typename Reply, typename Cookie>
std::unique_ptr<Reply, decltype(&std::free)> answer(xcb_connection_t *connection,
                                                   Reply *(*reply)(xcb_connection_t *, Cookie, xcb_generic_error_t **), Cookie cookie)
{
    xcb_generic_error_t *error = nullptr;
    auto result = owned(reply(connection, cookie, &error));
    std::free(error);
    return result;
}

std::vector<xcb_window_t> children(xcb_connection_t *connection, xcb_window_t window)
{
    const auto tree = answer(connection, &xcb_query_tree_reply, xcb_query_tree(connection, window));
    if (!tree)
        return {};
    const xcb_window_t *first = xcb_query_tree_children(tree.get());
    return {first, first + xcb_query_tree_children_length(tree.get())};
}

bool hasProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    const auto reply = owned(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}

// The program's own window in `window`: the window itself when it carries WM_STATE or nothing
// inside does (an override-redirect window), else the first one inside that does (the window
// manager's frame holds it).
xcb_window_t clientOf(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t wmState)
{
    if (hasProperty(connection, window, wmState))
        return window;
    std::vector<xcb_window_t> level = children(connection, window);
    while (!level.empty()) {
        std::vector<xcb_window_t> next;
        for (const xcb_window_t child : level) {
            if (hasProperty(connection, child, wmState))
                return child;
            const std::vector<xcb_window_t> inner = children(connection, child);
            next.insert(next.end(), inner.begin(), inner.end());
        }
        level = std::move(next);
    }
    return window;
}

} // namespace

DisplayProbe::DisplayProbe(const QByteArray &display)
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(display.constData(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    m_root = screens.data->root;
}

DisplayProbe::~DisplayProbe()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::optional<QRect> DisplayProbe::windowUnderPointerAt(QPoint point)
{
    if (!m_connection)
        return std::nullopt;
    // The server moves the pointer before it answers the query after it on this connection.
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(point.x()), int16_t(point.y()), 0);
    const auto pointer = owned(xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
    if (!pointer || pointer->child == XCB_WINDOW_NONE)
        return std::nullopt;
    const xcb_window_t client = clientOf(m_connection, pointer->child, atom(m_connection, "WM_STATE"));
    const auto geometry = owned(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, client), nullptr));
    const auto origin = owned(
        xcb_translate_coordinates_reply(m_connection, xcb_translate_coordinates(m_connection, client, m_root, 0, 0), nullptr));
    if (!geometry || !origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

QStringList DisplayProbe::shownWindows(const QByteArray &instance)
{
    QStringList shown;
    if (!m_connection)
        return shown;
    std::vector<xcb_window_t> level = children(m_connection, m_root);
    while (!level.empty()) {
        // One level's questions go out together: a round trip each is slow on a busy machine.
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_property_cookie_t> classes;
        for (const xcb_window_t window : level) {
            attributes.push_back(xcb_get_window_attributes(m_connection, window));
            classes.push_back(xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64));
        }
        std::vector<xcb_window_t> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const auto state = answer(m_connection, &xcb_get_window_attributes_reply, attributes[i]);
            const auto wmClass = answer(m_connection, &xcb_get_property_reply, classes[i]);
            // A window that is not viewable holds none that is; one gone meanwhile is not shown.
            if (!state || state->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            if (wmClass) {
                // WM_CLASS holds the instance name, a NUL, then the class name.
                const char *value = static_cast<const char *>(xcb_get_property_value(wmClass.get()));
                const auto length = std::size_t(xcb_get_property_value_length(wmClass.get()));
                if (QByteArray(value, qsizetype(strnlen(value, length))).toLower().contains(instance.toLower()))
                    shown << QString::number(level[i]);
            }
            const std::vector<xcb_window_t> inner = children(m_connection, level[i]);
            next.insert(next.end(), inner.begin(), inner.end());
        }
        level = std::move(next);
    }
    return shown;
}

void DisplayProbe::selectFocusChanges(std::uint32_t window)
{
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    for (const xcb_window_t child : children(m_connection, window))
        selectFocusChanges(child);
}

void DisplayProbe::watchKeyboardGrab()
{
    if (!m_connection)
        return;
    m_grabbed = false;
    selectFocusChanges(m_root);
    // Answered once the server has taken every selection above: a grab after this is seen.
    free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    // What arrived before belongs to earlier grabs.
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
        free(event);
}

bool DisplayProbe::keyboardGrabbed()
{
    if (!m_connection)
        return false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_FOCUS_OUT
            && reinterpret_cast<const xcb_focus_out_event_t *>(event)->mode == XCB_NOTIFY_MODE_GRAB)
            m_grabbed = true;
        free(event);
    }
    return m_grabbed;
}

bool DisplayProbe::grabKeyboard()
{
    if (!m_connection)
        return false;
    std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&free)> reply(
        xcb_grab_keyboard_reply(m_connection,
                                xcb_grab_keyboard(m_connection, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr),
        &free);
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void DisplayProbe::ungrabKeyboard()
{
    if (!m_connection)
        return;
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    xcb_flush(m_connection);
}

QImage DisplayProbe::grab(const QRect &area)
{
    if (!m_connection)
        return {};
    const auto geometry = answer(m_connection, &xcb_get_geometry_reply, xcb_get_geometry(m_connection, m_root));
    if (!geometry)
        return {};
    const QRect inside = area.intersected(QRect(0, 0, geometry->width, geometry->height));
    if (inside.isEmpty())
        return {};
    const auto image = answer(m_connection, &xcb_get_image_reply,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(inside.x()), int16_t(inside.y()),
            uint16_t(inside.width()), uint16_t(inside.height()), ~0u));
    // The test server's screen is 24 bits deep in 32-bit pixels, as QImage's RGB32 lays them out.
    if (!image || image->depth != 24
        || xcb_get_image_data_length(image.get()) < inside.width() * inside.height() * 4)
        return {};
    return QImage(xcb_get_image_data(image.get()), inside.width(), inside.height(), inside.width() * 4,
        QImage::Format_RGB32)
        .copy();
}
