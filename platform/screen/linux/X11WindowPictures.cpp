#include "platform/screen/linux/X11WindowPictures.h"

#include "platform/system/linux/XcbDisplay.h"

#include "platform/windows/linux/X11ScreenCapture.h"

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::atomic<WindowPictures *> installed{nullptr};

template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
Reply<T> reply(T *value)
{
    return Reply<T>(value, &std::free);
}

// The property's items of `format` bits (32: quint32 values), or its bytes for 8.
QByteArray property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint32_t longs)
{
    auto r = reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, longs), nullptr));
    if (!r || r->type == XCB_NONE)
        return {};
    return QByteArray(static_cast<const char *>(xcb_get_property_value(r.get())), xcb_get_property_value_length(r.get()));
}

QList<quint32> cardinals(const QByteArray &bytes)
{
    QList<quint32> values;
    for (qsizetype at = 0; at + 4 <= bytes.size(); at += 4) {
        quint32 value = 0;
        std::memcpy(&value, bytes.constData() + at, 4);
        values.append(value);
    }
    return values;
}

// The child of the root that holds `window`: the window itself, or the frame a reparenting
// window manager put it in. XCB_NONE when the window is gone.
xcb_window_t topLevel(xcb_connection_t *c, xcb_window_t root, xcb_window_t window)
{
    for (int depth = 0; depth < 32; ++depth) {
        auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree)
            return XCB_NONE;
        if (tree->parent == root || tree->parent == XCB_NONE)
            return window;
        window = tree->parent;
    }
    return XCB_NONE;
}

// The window's pixels from the Composite pixmap of its top-level window (a compositing manager
// redirects the root's children only, so a reparented window has none of its own), so a window
// covered by others still gives its own picture. None when the top-level is not redirected (no
// compositing manager), the server has no Composite, or the pixels are of a kind we do not read.
std::optional<QImage> compositePicture(xcb_connection_t *c, const xcb_screen_t *screen, xcb_window_t window)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_composite_id);
    if (!extension || !extension->present)
        return std::nullopt;
    auto version = reply(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 2), nullptr));
    if (!version)
        return std::nullopt;
    const xcb_window_t top = topLevel(c, screen->root, window);
    if (top == XCB_NONE)
        return std::nullopt;
    auto attributes = reply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr));
    auto topGeometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr));
    auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    auto offset = reply(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, top, 0, 0), nullptr));
    if (!attributes || !topGeometry || !geometry || !offset || geometry->width == 0 || geometry->height == 0)
        return std::nullopt;
    const xcb_visualtype_t *visual = xcbVisual(screen, attributes->visual);
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || visual->red_mask != 0xFF0000
        || visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF)
        return std::nullopt;
    // The pixmap starts at the outer corner of the top-level's border.
    const int x = topGeometry->border_width + offset->dst_x;
    const int y = topGeometry->border_width + offset->dst_y;
    const int width = geometry->width;
    const int height = geometry->height;
    if (x < 0 || y < 0 || x + width > topGeometry->width + 2 * topGeometry->border_width
        || y + height > topGeometry->height + 2 * topGeometry->border_width)
        return std::nullopt;

    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    if (xcb_generic_error_t *error = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, top, pixmap))) {
        std::free(error); // BadMatch: the window is not redirected
        return std::nullopt;
    }
    xcb_generic_error_t *error = nullptr;
    auto image = reply(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, int16_t(x), int16_t(y), uint16_t(width), uint16_t(height), ~0u),
        &error));
    std::free(error);
    xcb_free_pixmap(c, pixmap);
    if (!image)
        return std::nullopt;
    const xcb_setup_t *setup = xcb_get_setup(c);
    if ((image->depth != 24 && image->depth != 32) || xcbBitsPerPixel(setup, image->depth) != 32
        || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return std::nullopt;
    const qsizetype stride = qsizetype(width) * 4;
    if (xcb_get_image_data_length(image.get()) < stride * height)
        return std::nullopt;
    // 32-bit little-endian BGRX: QImage's RGB32 layout (an ARGB window's alpha is dropped).
    QImage picture(width, height, QImage::Format_RGB32);
    const uint8_t *data = xcb_get_image_data(image.get());
    for (int row = 0; row < height; ++row) {
        auto *line = reinterpret_cast<quint32 *>(picture.scanLine(row));
        std::memcpy(line, data + row * stride, size_t(stride));
        for (int column = 0; column < width; ++column)
            line[column] |= 0xFF000000u;
    }
    return picture;
}

} // namespace

WindowPictures &WindowPictures::shared()
{
    if (WindowPictures *pictures = installed.load())
        return *pictures;
    static X11WindowPictures x11;
    return x11;
}

void WindowPictures::setShared(WindowPictures *pictures)
{
    installed.store(pictures);
}

QList<WindowPictures::Window> X11WindowPictures::windows()
{
    // A Wayland session's own windows are out of reach of an X connection.
    if (qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        return {};
    const XcbDisplay display = XcbDisplay::open(m_display);
    const XcbConnection c(display.connection);
    if (!c)
        return {};
    const xcb_screen_t *screen = display.screen;
    const xcb_atom_t stacking = xcbAtom(c.get(), "_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t pidAtom = xcbAtom(c.get(), "_NET_WM_PID");
    const xcb_atom_t typeAtom = xcbAtom(c.get(), "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t normalType = xcbAtom(c.get(), "_NET_WM_WINDOW_TYPE_NORMAL");

    QList<Window> windows;
    for (const quint32 id : cardinals(property(c.get(), screen->root, stacking, XCB_ATOM_WINDOW, 4096))) {
        Window window;
        window.id = id;
        const QList<quint32> pid = cardinals(property(c.get(), id, pidAtom, XCB_ATOM_CARDINAL, 1));
        window.processIdentifier = pid.isEmpty() ? 0 : qint32(pid.first());
        // WM_CLASS: instance NUL class NUL.
        const QList<QByteArray> wmClass = property(c.get(), id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256).split('\0');
        if (wmClass.size() >= 2)
            window.windowClass = QString::fromLocal8Bit(wmClass.at(1));
        // An absent type is a normal window (a managed window that is not transient).
        const QList<quint32> types = cardinals(property(c.get(), id, typeAtom, XCB_ATOM_ATOM, 32));
        window.normal = types.isEmpty() || types.first() == normalType;
        auto attributes = reply(xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), id), nullptr));
        window.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        auto geometry = reply(xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), id), nullptr));
        auto origin = reply(xcb_translate_coordinates_reply(
            c.get(), xcb_translate_coordinates(c.get(), id, screen->root, 0, 0), nullptr));
        if (!geometry || !origin)
            continue; // gone meanwhile
        window.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        windows.append(window);
    }
    return windows;
}

std::optional<QImage> X11WindowPictures::picture(const Window &window)
{
    {
        const XcbDisplay display = XcbDisplay::open(m_display);
        const XcbConnection c(display.connection);
        if (!c)
            return std::nullopt;
        if (auto picture = compositePicture(c.get(), display.screen, window.id))
            return picture;
    }
    // Not redirected: what the screen shows over the window.
    ScreenCapture::Picture shown = X11ScreenCapture::grab(m_display, ScreenCapture::Request{window.frame, {}, {}});
    if (!shown || shown->isNull())
        return std::nullopt;
    return shown->convertToFormat(QImage::Format_RGB32);
}
