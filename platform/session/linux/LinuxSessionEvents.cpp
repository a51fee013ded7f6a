/*
 * Turns several desktop sources into the signals of SessionEvents, each with its own path: D-Bus
 * signals arrive in slots, and X property changes arrive through a socket notifier. The
 * constructor sets up the sources, and one that is absent leaves only its own signals silent.
 * D-Bus calls are asynchronous, so construction does not wait for logind to answer. The session,
 * screen saver, application and active-window paths keep the last known state and emit only on a
 * change; the sleep path passes on whatever logind reports. Everything runs on the thread that
 * created the object, which needs an event loop.
 */
#include "platform/session/linux/LinuxSessionEvents.h"

#include "platform/system/linux/XcbDisplay.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogin1Session = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// Atomic because shared() and setShared() may run on different threads. The pointer is borrowed
// and is not deleted here.
std::atomic<SessionEvents *> installedEvents{nullptr};

} // namespace

SessionEvents &SessionEvents::shared()
{
    // Checked on every call, so installing or removing a double takes effect at once. While one is
    // installed the static below is not reached, so a test that installs it first opens no bus and
    // no X connection.
    if (SessionEvents *events = installedEvents.load())
        return *events;
    static LinuxSessionEvents linuxEvents(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
    return linuxEvents;
}

void SessionEvents::setShared(SessionEvents *events)
{
    installedEvents.store(events);
}

LinuxSessionEvents::LinuxSessionEvents(QDBusConnection systemBus, QDBusConnection sessionBus,
                                       const QByteArray &displayName, QObject *parent)
    : SessionEvents(parent)
    , m_systemBus(std::move(systemBus))
    , m_sessionBus(std::move(sessionBus))
{
    // With no system bus, neither sleep nor session changes are reported.
    if (m_systemBus.isConnected()) {
        m_systemBus.connect(kLogin1, kLogin1Path, kLogin1Manager, QStringLiteral("PrepareForSleep"), this,
                            SLOT(onPrepareForSleep(bool)));
        // This process's session, whose Active property follows switching to another user and back.
        QDBusMessage call = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kLogin1Manager,
                                                           QStringLiteral("GetSessionByPID"));
        // The argument must travel as an unsigned 32-bit integer. A plain int would be sent with a
        // different D-Bus type and would not match the method.
        call << quint32(getpid());
        auto *watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *finished;
            // A process started outside a login session, for example by the user's service
            // manager, belongs to no session by PID. The error then leads to a second lookup by
            // the session ID from the environment.
            if (!reply.isError()) {
                watchSession(reply.value().path());
                return;
            }
            const QString sessionId = qEnvironmentVariable("XDG_SESSION_ID");
            if (sessionId.isEmpty())
                return;
            QDBusMessage byId = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kLogin1Manager, QStringLiteral("GetSession"));
            byId << sessionId;
            auto *second = new QDBusPendingCallWatcher(m_systemBus.asyncCall(byId), this);
            connect(second, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *done) {
                done->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> path = *done;
                if (!path.isError())
                    watchSession(path.value().path());
            });
        });
    }
    if (m_sessionBus.isConnected()) {
        // Both services are watched because desktops differ in which one they provide. They share
        // one slot, which drops the second report when both announce the same state.
        m_sessionBus.connect(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                             QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                             SLOT(onScreenSaverActiveChanged(bool)));
        m_sessionBus.connect(QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
                             QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                             SLOT(onScreenSaverActiveChanged(bool)));
    }
    // The cast fails when there is no GUI application object, so that object must exist before
    // this constructor runs. Otherwise activation changes are never reported by this instance.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The starting state is the baseline, so the first signal is a real change.
        m_applicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            const bool active = state == Qt::ApplicationActive;
            // Several Qt states count as not active. Going from inactive to hidden gives false
            // twice and emits nothing.
            if (active == m_applicationActive)
                return;
            m_applicationActive = active;
            if (active)
                Q_EMIT applicationDidBecomeActive();
            else
                Q_EMIT applicationDidResignActive();
        });
    }
    watchActiveWindow(displayName);
}

LinuxSessionEvents::~LinuxSessionEvents()
{
    // The notifier has no parent and watches the connection's descriptor, so it goes before the
    // disconnect closes that descriptor.
    delete m_xNotifier;
    if (m_x)
        xcb_disconnect(m_x);
}

QWindow *LinuxSessionEvents::keyWindow() const
{
    return QGuiApplication::focusWindow();
}

void LinuxSessionEvents::onPrepareForSleep(bool start)
{
    if (start)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}

void LinuxSessionEvents::watchSession(const QString &path)
{
    m_sessionPath = path;
    // Subscribing before the first read means a switch that happens between the two still arrives
    // as a signal.
    m_systemBus.connect(kLogin1, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                        SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    readSessionActive();
}

void LinuxSessionEvents::readSessionActive()
{
    QDBusMessage get = QDBusMessage::createMethodCall(kLogin1, m_sessionPath, kProperties, QStringLiteral("Get"));
    get << kLogin1Session << QStringLiteral("Active");
    auto *watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        if (!reply.isError())
            setSessionActive(reply.value().variant().toBool());
    });
}

void LinuxSessionEvents::onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                    const QStringList &invalidated)
{
    if (interface != kLogin1Session)
        return;
    // The signal may carry the new value or only name the property as invalidated. In the second
    // case the value has to be fetched.
    if (const auto found = changed.constFind(QStringLiteral("Active")); found != changed.constEnd())
        setSessionActive(found->toBool());
    else if (invalidated.contains(QStringLiteral("Active")))
        readSessionActive();
}

void LinuxSessionEvents::setSessionActive(bool active)
{
    // The first reading only sets the baseline.
    const std::optional<bool> previous = std::exchange(m_sessionActive, active);
    // For the readings true, true, false, true, the first two emit nothing, the third emits
    // sessionDidResignActive and the fourth sessionDidBecomeActive.
    if (!previous || *previous == active)
        return;
    if (active)
        Q_EMIT sessionDidBecomeActive();
    else
        Q_EMIT sessionDidResignActive();
}

void LinuxSessionEvents::onScreenSaverActiveChanged(bool active)
{
    // An empty optional equals neither true nor false, so the first report is passed on whatever
    // its value. Later repeats are dropped.
    if (m_screenSaverActive == active)
        return;
    m_screenSaverActive = active;
    if (active)
        Q_EMIT screensDidSleep();
    else
        Q_EMIT screensDidWake();
}

void LinuxSessionEvents::watchActiveWindow(const QByteArray &displayName)
{
    const XcbDisplay display = XcbDisplay::open(displayName);
    if (!display.connection)
        return;
    // Stored before the atom is checked, so the destructor closes the connection on the early
    // return too.
    m_x = display.connection;
    m_root = display.root;
    m_activeWindowAtom = xcbAtom(m_x, "_NET_ACTIVE_WINDOW");
    if (m_activeWindowAtom == XCB_NONE)
        return;
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The X server sends property changes on the root window only to clients that ask for them.
    xcb_change_window_attributes(m_x, m_root, XCB_CW_EVENT_MASK, &mask);
    // xcb buffers requests, and no reply is awaited here that would push this one out.
    xcb_flush(m_x);
    m_xNotifier = new QSocketNotifier(xcb_get_file_descriptor(m_x), QSocketNotifier::Read);
    connect(m_xNotifier, &QSocketNotifier::activated, this, [this] { readActiveWindowEvents(); });
}

void LinuxSessionEvents::readActiveWindowEvents()
{
    // Reading the property waits for its reply, and xcb queues whatever events arrive meanwhile
    // without the socket becoming readable again: keep going until no change is left queued, or a
    // window manager that clears the property before setting it would leave the final value unread.
    for (;;) {
        // Several queued changes collapse into one read, since only the latest value matters.
        bool changed = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_x)) {
            // The top bit marks events sent by another client, so it is masked off before the type
            // is compared.
            if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY) {
                const auto *property = reinterpret_cast<xcb_property_notify_event_t *>(event);
                if (property->window == m_root && property->atom == m_activeWindowAtom)
                    changed = true;
            }
            std::free(event);
        }
        // The socket of a broken connection stays readable, so an enabled notifier would fire
        // without end.
        if (xcb_connection_has_error(m_x)) {
            m_xNotifier->setEnabled(false);
            return;
        }
        if (!changed)
            return;
        readActiveWindow();
    }
}

void LinuxSessionEvents::readActiveWindow()
{
    // Reads one 32-bit item from offset 0 and leaves the property in place. This is a round trip
    // to the server.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_x, xcb_get_property(m_x, 0, m_root, m_activeWindowAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    std::optional<quint32> window;
    // A missing property or one of another type has a length of 0, which leaves the window empty.
    if (reply && xcb_get_property_value_length(reply) >= 4)
        window = *static_cast<quint32 *>(xcb_get_property_value(reply));
    std::free(reply);
    // The window manager rewrites the property at times without a change of window.
    if (window == m_activeWindow)
        return;
    // No window is stored as well, so going from window 5 to 0 and back to 5 announces 5 again.
    // Nothing is read at startup, so the first window seen after a property change is also
    // announced.
    m_activeWindow = window;
    if (window && *window != 0)
        Q_EMIT didActivateApplication();
}
