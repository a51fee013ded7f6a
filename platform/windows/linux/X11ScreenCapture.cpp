/*
 * Copies a rectangle of the X root window into an image and hands it to a completion callback.
 * capture() queues the job on a single worker thread, where grab() opens the display, clips the
 * request to the screen, lets readArea() fill the image and passes it to finish(); the result is
 * then queued back to the application's thread. An empty optional stands for failure, and the
 * callback receives that too.
 */
#include "platform/windows/linux/X11ScreenCapture.h"

#include "platform/system/linux/XcbDisplay.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// One capture at a time, off the GUI thread; the pool waits for a running one at exit.
QThreadPool &workers()
{
    static QThreadPool pool;
    // A static local is initialised once even when several threads arrive together, so no caller
    // gets the pool before it is configured.
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        pool.setObjectName(QStringLiteral("ScreenCapture"));
        return true;
    }();
    Q_UNUSED(configured);
    return pool;
}

// Copies `area` (root pixels) of the server's picture into `picture`, whose (0, 0) is `origin`.
bool readArea(xcb_connection_t *c, const xcb_setup_t *setup, const xcb_screen_t *screen, const QRect &area,
              const QPoint &origin, QImage &picture)
{
    xcb_generic_error_t *error = nullptr;
    // The area must be non-empty and lie inside the screen, since the server refuses GetImage
    // beyond it; grab() clips the request first.
    const xcb_get_image_cookie_t cookie =
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&free)> reply(xcb_get_image_reply(c, cookie, &error), &free);
    free(error);
    if (!reply)
        return false;
    const xcb_visualtype_t *visual = xcbVisual(screen, reply->visual ? reply->visual : screen->root_visual);
    // These masks match the colour bits of a 32-bit QImage pixel, so pixels can be copied as whole
    // words. Other layouts are refused, not converted.
    const bool trueColour = visual && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual->red_mask == 0xFF0000
                            && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
    if (!trueColour || (reply->depth != 24 && reply->depth != 32) || xcbBitsPerPixel(setup, reply->depth) != 32
        || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    const int length = xcb_get_image_data_length(reply.get());
    // At 32 bits per pixel a row needs no padding: an area 90 pixels wide has a stride of 360
    // bytes.
    const qsizetype stride = qsizetype(area.width()) * 4;
    if (length < stride * area.height())
        return false;
    const uint8_t *data = xcb_get_image_data(reply.get());
    // Where the clipped area starts in the picture. A request at x = -10, 100 wide, is clipped to
    // 0..89, so the first pixel read lands in column 10 and columns 0 to 9 stay transparent.
    const QPoint at = area.topLeft() - origin;
    for (int row = 0; row < area.height(); ++row) {
        const auto *in = reinterpret_cast<const quint32 *>(data + row * stride);
        auto *out = reinterpret_cast<quint32 *>(picture.scanLine(at.y() + row)) + at.x();
        for (int column = 0; column < area.width(); ++column)
            out[column] = 0xFF000000u | (in[column] & 0xFFFFFFu); // the screen itself is opaque
    }
    return true;
}

} // namespace

bool X11ScreenCapture::isAvailable() const
{
    // A display given by name counts as available without a connection attempt; if it can't be
    // opened, grab() returns no picture.
    if (!m_display.isEmpty())
        return true;
    return QGuiApplication::platformName() == QLatin1String("xcb") && !qgetenv("DISPLAY").isEmpty();
}

ScreenCapture::Picture X11ScreenCapture::grab(const QByteArray &display, const Request &request)
{
    if (request.rect.isEmpty())
        return std::nullopt;
    const XcbDisplay opened = XcbDisplay::open(display);
    const XcbConnection c(opened.connection);
    if (!c)
        return std::nullopt;
    const xcb_setup_t *setup = xcb_get_setup(c.get());
    const xcb_screen_t *screen = opened.screen;
    QImage picture(request.rect.size(), QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return std::nullopt;
    picture.fill(Qt::transparent);
    const QRect area = request.rect.intersected(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
    // A request wholly off the screen skips the read and yields a transparent picture, not a
    // failure.
    if (!area.isEmpty() && !readArea(c.get(), setup, screen, area, request.rect.topLeft(), picture))
        return std::nullopt;
    return finish(std::move(picture), request.rect, request.cutOuts, request.size);
}

void X11ScreenCapture::capture(const Request &request, Completion done)
{
    QPointer<QCoreApplication> app = QCoreApplication::instance();
    // The job holds copies of the display name and the request instead of `this`, so it doesn't
    // need the capture object to outlive it.
    workers().start([display = m_display, request, done = std::move(done), app]() mutable {
        Picture picture = grab(display, request);
        // Without an application there is no event loop to deliver to, and `done` is dropped
        // uncalled.
        if (!app)
            return;
        QMetaObject::invokeMethod(app.data(), [done, picture] { done(picture); }, Qt::QueuedConnection);
    });
}
