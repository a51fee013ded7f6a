// The launch tests' list of a program's shown windows (tests/support TrayMenu), on a display where
// other windows come and go as it is read, as a program's menus and notices do: each look finds
// the windows that stay, those in other windows too, and none that is not mapped.

#include "support/PrivateXServer.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"
#include "support/TrayMenu.h"

#include <QtTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

// A window of `instance` in `parent`, mapped when asked.
xcb_window_t makeWindow(xcb_connection_t *connection, xcb_window_t parent, const xcb_screen_t *screen, const char *instance, bool mapped)
{
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t overrideRedirect = 1;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, parent, 10, 10, 40, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    // The instance name, a NUL, the class name, a NUL.
    QByteArray wmClass(instance);
    wmClass += '\0';
    wmClass += "Test";
    wmClass += '\0';
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(wmClass.size()),
                        wmClass.constData());
    if (mapped)
        xcb_map_window(connection, window);
    return window;
}

} // namespace

class ShownWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyLookFindsTheWindowsThatStay()
    {
        PrivateXServer x;
        if (!x.isRunning())
            QSKIP("SHOWN WINDOWS TEST SKIPPED: no Xvfb");
        xcb_connection_t *connection = xcb_connect(x.display().constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(connection));
        const auto disconnect = qScopeGuard([&] { xcb_disconnect(connection); });
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_window_t shown = makeWindow(connection, screen->root, screen, "velor", true);
        // An icon inside a tray's window.
        const xcb_window_t tray = makeWindow(connection, screen->root, screen, "tray", true);
        const xcb_window_t icon = makeWindow(connection, tray, screen, "velor", true);
        // A window made and never shown (a menu before it opens).
        (void)makeWindow(connection, screen->root, screen, "velor", false);
        xcb_flush(connection);
        QStringList expected{QString::number(shown), QString::number(icon)};
        std::sort(expected.begin(), expected.end());
        const auto look = [&] {
            QStringList found = TrayMenu::shownWindows(x, QStringLiteral("velor"));
            std::sort(found.begin(), found.end());
            return found;
        };
        QTRY_COMPARE_WITH_TIMEOUT(look(), expected, TestHelpers::kSettleTimeoutMs);

        // Another client makes and ends windows meanwhile.
        std::atomic<bool> stop = false;
        std::atomic<int> ended = 0;
        std::thread churn([&] {
            xcb_connection_t *other = xcb_connect(x.display().constData(), nullptr);
            if (xcb_connection_has_error(other)) {
                xcb_disconnect(other);
                return;
            }
            const xcb_screen_t *otherScreen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
            while (!stop) {
                const xcb_window_t passing = makeWindow(other, otherScreen->root, otherScreen, "passing", true);
                xcb_flush(other);
                xcb_destroy_window(other, passing);
                xcb_flush(other);
                ++ended;
            }
            xcb_disconnect(other);
        });
        const auto join = qScopeGuard([&] {
            stop = true;
            churn.join();
        });
        QStringList wrong;
        for (int looks = 0; looks < 300; ++looks) {
            if (const QStringList found = look(); found != expected)
                wrong << found.join(QLatin1Char(','));
        }
        QVERIFY(ended > 0);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of 300 looks wrong, e.g. [%2]").arg(wrong.size()).arg(wrong.value(0))));
    }
};

VELOR_TEST(ShownWindowsTest)
#include "ShownWindowsTest.moc"
