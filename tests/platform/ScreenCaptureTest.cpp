// The X11 screen capture on an X server of the test's own: a window painted with a known grid of
// colours lies under the captured rectangle, and the picture holds exactly those pixels, with the
// cut-out rectangle transparent and what lies off the screen transparent too.

#include "support/PrivateXServer.h"
#include "support/TestRegistry.h"

#include "platform/windows/linux/X11ScreenCapture.h"

#include <QtTest>

#include <xcb/xcb.h>

#include <array>
#include <vector>
#include <cstdlib>

namespace {

constexpr std::array<quint32, 5> kColours{0xD03A2F, 0x2F8FD0, 0x3FB24A, 0xF2C230, 0x6B3FA0};
const QRect kWindow(100, 60, 1080, 640);
constexpr int kCellWidth = 37;
constexpr int kCellHeight = 23;

// The colour the window shows at a root position inside it.
quint32 colourAt(const QPoint &root)
{
    const QPoint local = root - kWindow.topLeft();
    return kColours[std::size_t((local.x() / kCellWidth + local.y() / kCellHeight) % int(kColours.size()))];
}

// An override-redirect window painted with the grid, on its own connection.
class PaintedWindow {
public:
    explicit PaintedWindow(const QByteArray &display)
    {
        m_connection = xcb_connect(display.constData(), nullptr);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(kWindow.x()),
                          int16_t(kWindow.y()), uint16_t(kWindow.width()), uint16_t(kWindow.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    ~PaintedWindow() { xcb_disconnect(m_connection); }

    // Waits for the window to be exposed, paints the grid and waits until the server has drawn it.
    bool paint()
    {
        const bool exposed = QTest::qWaitFor([this] {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const bool expose = (event->response_type & 0x7F) == XCB_EXPOSE;
                free(event);
                if (expose)
                    return true;
            }
            return false;
        }, 10'000);
        if (!exposed)
            return false;
        for (std::size_t index = 0; index < kColours.size(); ++index) {
            const xcb_gcontext_t gc = xcb_generate_id(m_connection);
            const uint32_t foreground = kColours[index];
            xcb_create_gc(m_connection, gc, m_window, XCB_GC_FOREGROUND, &foreground);
            std::vector<xcb_rectangle_t> cells;
            for (int y = 0; y < kWindow.height(); y += kCellHeight)
                for (int x = 0; x < kWindow.width(); x += kCellWidth)
                    if (std::size_t((x / kCellWidth + y / kCellHeight) % int(kColours.size())) == index)
                        cells.push_back({int16_t(x), int16_t(y), uint16_t(kCellWidth), uint16_t(kCellHeight)});
            xcb_poly_fill_rectangle(m_connection, m_window, gc, uint32_t(cells.size()), cells.data());
            xcb_free_gc(m_connection, gc);
        }
        // A round trip: every drawing request before it has been carried out.
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        return true;
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_window = 0;
};

} // namespace

class ScreenCaptureTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRegionOfTheRootWindowWithTheCapsuleLeftOut()
    {
        PrivateXServer x;
        if (!x.isRunning())
            QSKIP("no Xvfb");
        PaintedWindow window(x.display());
        QVERIFY(window.paint());

        ScreenCapture::Request request;
        request.rect = QRect(160, 80, 960, 570);
        request.cutOuts = {QRect(540, 560, 200, 56)}; // the capsule
        ScreenCapture::Picture picture;
        bool answered = false;
        X11ScreenCapture capture(x.display());
        QVERIFY(capture.isAvailable());
        capture.capture(request, [&](ScreenCapture::Picture taken) {
            picture = std::move(taken);
            answered = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return answered; }, 20'000));
        QVERIFY(picture);
        QCOMPARE(picture->size(), QSize(960, 570));
        int wrong = 0;
        for (int y = 0; y < 570; ++y) {
            for (int x0 = 0; x0 < 960; ++x0) {
                const QPoint root = request.rect.topLeft() + QPoint(x0, y);
                const QRgb pixel = picture->pixel(x0, y);
                const bool cut = request.cutOuts.constFirst().contains(root);
                const bool right = cut ? qAlpha(pixel) == 0 : pixel == (0xFF000000u | colourAt(root));
                if (!right && ++wrong <= 5)
                    qWarning("at %d,%d: %08x", root.x(), root.y(), pixel);
            }
        }
        QCOMPARE(wrong, 0);
    }

    // Off the screen is transparent; the picture is scaled to the size asked for.
    void offTheScreenAndScaled()
    {
        PrivateXServer x;
        if (!x.isRunning())
            QSKIP("no Xvfb");
        PaintedWindow window(x.display());
        QVERIFY(window.paint());

        ScreenCapture::Request offScreen;
        offScreen.rect = QRect(1180, 600, 200, 200); // the screen is 1280 × 720
        const ScreenCapture::Picture edge = X11ScreenCapture::grab(x.display(), offScreen);
        QVERIFY(edge);
        QCOMPARE(qAlpha(edge->pixel(150, 150)), 0);
        QCOMPARE(qAlpha(edge->pixel(10, 10)), 255); // the root beside the window is opaque
        QCOMPARE(qAlpha(edge->pixel(150, 50)), 0);

        // One cell, doubled.
        ScreenCapture::Request cell;
        cell.rect = QRect(kWindow.topLeft() + QPoint(kCellWidth, 0), QSize(kCellWidth, kCellHeight));
        cell.size = cell.rect.size() * 2;
        const ScreenCapture::Picture doubled = X11ScreenCapture::grab(x.display(), cell);
        QVERIFY(doubled);
        QCOMPARE(doubled->size(), cell.size);
        QCOMPARE(doubled->pixel(kCellWidth, kCellHeight), 0xFF000000u | kColours[1]);
    }

    void noDisplayNoPicture()
    {
        ScreenCapture::Request request;
        request.rect = QRect(0, 0, 10, 10);
        QVERIFY(!X11ScreenCapture::grab(":4711", request));
    }
};

VELOR_TEST(ScreenCaptureTest)
#include "ScreenCaptureTest.moc"
