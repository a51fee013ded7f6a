/*
 * Asks the X screen-saver extension for the idle time over one connection kept between calls. A
 * mutex covers the whole call, so callers on different threads take turns.
 */
#include "platform/session/UserIdle.h"

#include <QByteArray>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace UserIdle {

namespace {
struct ConnectionDeleter {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
} // namespace

std::optional<double> seconds()
{
    // One connection, made on first use and again after the display went away.
    static std::mutex lock;
    static std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection;
    static xcb_window_t root = 0;
    std::lock_guard locker(lock);
    // A broken connection does not recover, so it is dropped and a new one is tried in the same
    // call.
    if (connection && xcb_connection_has_error(connection.get()))
        connection.reset();
    if (!connection) {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return std::nullopt;
        int screenNumber = 0;
        connection.reset(xcb_connect(nullptr, &screenNumber));
        // xcb_connect returns an object even on failure, which must still be disconnected; reset()
        // does that.
        if (xcb_connection_has_error(connection.get())) {
            connection.reset();
            return std::nullopt;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
        // Walks to the default screen that xcb_connect reported; for screen 1 it steps once.
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem) {
            connection.reset();
            return std::nullopt;
        }
        root = screens.data->root;
    }
    const xcb_screensaver_query_info_cookie_t cookie = xcb_screensaver_query_info(connection.get(), root);
    xcb_generic_error_t *error = nullptr;
    std::unique_ptr<xcb_screensaver_query_info_reply_t, decltype(&std::free)> reply(
        xcb_screensaver_query_info_reply(connection.get(), cookie, &error), &std::free);
    std::free(error);
    if (!reply)
        return std::nullopt;
    // The server counts milliseconds, so 2500 becomes 2.5.
    return double(reply->ms_since_user_input) / 1000.0;
}

} // namespace UserIdle
