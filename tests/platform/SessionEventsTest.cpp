#include "platform/session/linux/LinuxSessionEvents.h"

#include "support/PrivateDBus.h"
#include "support/PrivateXServer.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QScopeGuard>
#include <QtTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The windows a window property of the root names: _NET_CLIENT_LIST (the windows the window
// manager manages; empty before it runs) or _NET_ACTIVE_WINDOW.
QList<xcb_window_t> rootWindows(xcb_connection_t *connection, xcb_window_t root, const QByteArray &name)
{
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return {};
    xcb_get_property_reply_t *property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    std::free(atom);
    QList<xcb_window_t> windows;
    if (property) {
        const auto *ids = static_cast<const xcb_window_t *>(xcb_get_property_value(property));
        const int count = xcb_get_property_value_length(property) / int(sizeof(xcb_window_t));
        windows = QList<xcb_window_t>(ids, ids + count);
        std::free(property);
    }
    return windows;
}

} // namespace

namespace {

const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// logind's manager, as far as the session events read it.
class FakeLogindManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public Q_SLOTS:
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(kSessionPath); }
};

class FakeLogindSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool Active READ active)

public:
    bool activeNow = true;
    mutable int reads = 0;
    [[nodiscard]] bool active() const
    {
        ++reads;
        return activeNow;
    }
};

void emitSignal(QDBusConnection &bus, const QString &path, const QString &interface, const QString &name,
                const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    QVERIFY(bus.send(message));
}

} // namespace

class SessionEventsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sleepSessionAndScreenSaverFromTheBuses()
    {
        PrivateDBus bus;
        if (bus.address().isEmpty())
            QSKIP("dbus-daemon did not start: the session-event tests need it (scripts/test installs dbus)");
        // One connection plays logind and the screen saver, another listens.
        QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("velor-test-service"));
        QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("velor-test-client"));
        QVERIFY(service.isConnected() && client.isConnected());
        FakeLogindManager manager;
        FakeLogindSession session;
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.login1")));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &manager, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerObject(kSessionPath, &session, QDBusConnection::ExportAllProperties));

        LinuxSessionEvents events(client, client, QByteArray("no-display-here:0"));
        QSignalSpy sleep(&events, &SessionEvents::willSleep);
        QSignalSpy wake(&events, &SessionEvents::didWake);
        QSignalSpy resign(&events, &SessionEvents::sessionDidResignActive);
        QSignalSpy become(&events, &SessionEvents::sessionDidBecomeActive);
        QSignalSpy screensOff(&events, &SessionEvents::screensDidSleep);
        QSignalSpy screensOn(&events, &SessionEvents::screensDidWake);
        // It finds its session and reads the baseline. A round trip through the bus afterwards makes
        // sure the reply and every match rule it asked for are in place before anything is emitted.
        QTRY_VERIFY(session.reads > 0);
        QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                           QStringLiteral("/org/freedesktop/login1"),
                                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                                           QStringLiteral("GetSessionByPID"));
        ping << 0u;
        // (The service answers on this thread: no blocking call.)
        const QDBusPendingCall pong = client.asyncCall(ping);
        QTRY_VERIFY(pong.isFinished());
        QVERIFY(!pong.isError());
        TestHelpers::processEvents();

        emitSignal(service, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                   QStringLiteral("PrepareForSleep"), {true});
        QTRY_COMPARE(sleep.count(), 1);
        emitSignal(service, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                   QStringLiteral("PrepareForSleep"), {false});
        QTRY_COMPARE(wake.count(), 1);

        // Another user takes the seat, then gives it back; a repeated value is no change.
        const auto activeChanged = [&](bool active) {
            emitSignal(service, kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("PropertiesChanged"),
                       {QStringLiteral("org.freedesktop.login1.Session"), QVariantMap{{QStringLiteral("Active"), active}},
                        QStringList{}});
        };
        activeChanged(false);
        QTRY_COMPARE(resign.count(), 1);
        activeChanged(false);
        activeChanged(true);
        QTRY_COMPARE(become.count(), 1);
        QCOMPARE(resign.count(), 1);
        // Properties of another interface are not the session's.
        emitSignal(service, kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                   {QStringLiteral("org.example.Other"), QVariantMap{{QStringLiteral("Active"), false}}, QStringList{}});

        emitSignal(service, QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                   QStringLiteral("ActiveChanged"), {true});
        QTRY_COMPARE(screensOff.count(), 1);
        emitSignal(service, QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                   QStringLiteral("ActiveChanged"), {false});
        QTRY_COMPARE(screensOn.count(), 1);
        QCOMPARE(resign.count(), 1);
        QCOMPARE(sleep.count(), 1);

        QDBusConnection::disconnectFromBus(QStringLiteral("velor-test-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("velor-test-client"));
    }

    void anotherWindowBecomingActive()
    {
        PrivateXServer x(true);
        if (!x.isRunning())
            QSKIP("Xvfb did not start: the session-event tests need it (scripts/test installs it)");

        xcb_connection_t *connection = xcb_connect(x.display().constData(), nullptr);
        const auto disconnect = qScopeGuard([&] { xcb_disconnect(connection); });
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        QList<xcb_window_t> windows;
        for (int i = 0; i < 2; ++i) {
            const xcb_window_t window = xcb_generate_id(connection);
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, 100, 100, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            xcb_map_window(connection, window);
            windows << window;
        }
        xcb_flush(connection);
        // The window manager starts and takes the new windows in its own time, focusing each as it
        // takes it. The events are watched only once that is over and the first window is active:
        // a focus change of the window manager's own that they had not read yet when the test
        // chose its window would otherwise read, with the test's change, as no change at all.
        QVERIFY2(QTest::qWaitFor([&] {
                     const QList<xcb_window_t> managed = rootWindows(connection, screen->root, "_NET_CLIENT_LIST");
                     return std::all_of(windows.begin(), windows.end(), [&](xcb_window_t w) { return managed.contains(w); });
                 }, 30000),
                 "the window manager never managed the test windows");
        QVERIFY(x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(windows.first())}));

        LinuxSessionEvents events(QDBusConnection(QStringLiteral("none")), QDBusConnection(QStringLiteral("none")), x.display());
        QSignalSpy activated(&events, &SessionEvents::didActivateApplication);
        for (int round = 0; round < 2; ++round) {
            const xcb_window_t window = windows.at(1 - round);
            const int before = activated.count();
            QVERIFY(x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)}));
            QVERIFY2(QTest::qWaitFor([&] { return activated.count() > before; }, 30000),
                     qPrintable(QStringLiteral("round %1: no activation reported").arg(round)));
        }
    }
};

VELOR_TEST(SessionEventsTest)
#include "SessionEventsTest.moc"
