/*
 * Answers which application is in front, whether a process runs and which windows it has, and asks
 * the window manager to bring a window forward. Queries block on a private X connection under
 * m_lock, which is not recursive: the public methods that query take it, and the private helpers
 * they call expect it held. An activation event leads through onActivation() to a fresh query, a
 * pidfd watch that later reports the process's end, and a signal with the result. If the display
 * can't be opened, the object stays usable but finds no windows.
 */
#include "platform/windows/linux/X11Workspace.h"

#include "platform/system/linux/XcbDisplay.h"

#include "platform/session/SessionEvents.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<Workspace *> installedWorkspace{nullptr};

// Reads up to `longs` 32-bit units, so 64 allows 256 bytes. The result is empty when the request
// fails, when the property is missing, and when it has another type than asked for, because the
// server then sends no data. Callers must check the size before reading a number from it.
QByteArray windowProperty(xcb_connection_t *x, quint32 window, quint32 atom, quint32 type, quint32 longs)
{
    xcb_get_property_reply_t *reply = xcb_get_property_reply(x, xcb_get_property(x, 0, window, atom, type, 0, longs), nullptr);
    QByteArray value;
    if (reply && reply->type != XCB_NONE)
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}

} // namespace

// Either half can be empty: class "XTerm" with executable "xterm" gives "XTerm/xterm", and without
// a known class it is "/xterm".
QString RunningApplication::identifier() const
{
    return windowClass + QLatin1Char('/') + executableName;
}

// An installed workspace wins. Otherwise the X11 one is built on the first call that needs it and
// kept for the rest of the process.
Workspace &Workspace::shared()
{
    if (Workspace *workspace = installedWorkspace.load())
        return *workspace;
    static X11Workspace x11(SessionEvents::shared());
    return x11;
}

// The pointer is borrowed, so the caller must keep the object alive while it is installed. Null
// brings back the X11 default.
void Workspace::setShared(Workspace *workspace)
{
    installedWorkspace.store(workspace);
}

X11Workspace::X11Workspace(SessionEvents &events, const QByteArray &displayName, QObject *parent)
    : Workspace(parent)
{
    // Connected before the display is tried; with no connection, onActivation() finds no frontmost
    // application and emits nothing.
    connect(&events, &SessionEvents::didActivateApplication, this, &X11Workspace::onActivation);
    const XcbDisplay display = XcbDisplay::open(displayName);
    if (!display.connection)
        return;
    m_x = display.connection;
    m_root = display.root;
    m_activeWindowAtom = xcbAtom(m_x, "_NET_ACTIVE_WINDOW");
    m_pidAtom = xcbAtom(m_x, "_NET_WM_PID");
    m_clientListAtom = xcbAtom(m_x, "_NET_CLIENT_LIST");
    m_stackingAtom = xcbAtom(m_x, "_NET_CLIENT_LIST_STACKING");
    m_nameAtom = xcbAtom(m_x, "_NET_WM_NAME");
    m_utf8Atom = xcbAtom(m_x, "UTF8_STRING");
}

X11Workspace::~X11Workspace()
{
    for (QSocketNotifier *notifier : std::as_const(m_watched)) {
        ::close(int(notifier->socket()));
        delete notifier;
    }
    if (m_x)
        xcb_disconnect(m_x);
}

RunningApplication X11Workspace::application(qint32 processIdentifier)
{
    RunningApplication app;
    app.processIdentifier = processIdentifier;
    // The link can't be read once the process is gone or when access is denied; name and folder
    // then stay empty. A target of /usr/bin/xterm gives "xterm" and "/usr/bin".
    const QFileInfo executable(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(processIdentifier)));
    if (!executable.filePath().isEmpty()) {
        app.executableName = executable.fileName();
        app.bundlePath = executable.absolutePath();
    }
    return app;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const
{
    std::lock_guard lock(m_lock);
    if (!m_x || !m_activeWindowAtom || !m_pidAtom)
        return std::nullopt;
    const quint32 window = activeWindow();
    if (window == 0)
        return std::nullopt;
    const QByteArray pid = windowProperty(m_x, window, m_pidAtom, XCB_ATOM_CARDINAL, 1);
    if (pid.size() < 4)
        return std::nullopt;
    const quint32 processIdentifier = *reinterpret_cast<const quint32 *>(pid.constData());
    // Process ids are signed, so a value above 2147483647 would turn negative in the cast below.
    if (processIdentifier == 0 || processIdentifier > quint32(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    RunningApplication app = application(qint32(processIdentifier));
    // WM_CLASS: instance name, NUL, class name, NUL.
    const QList<QByteArray> names = windowProperty(m_x, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 64).split('\0');
    // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty end, so index 1 is the class. A
    // missing property gives fewer than two parts and leaves the class empty.
    if (names.size() >= 2)
        app.windowClass = QString::fromLocal8Bit(names.at(1));
    return app;
}

// Returns 0 when the window states no process id or one that doesn't fit. The caller holds m_lock.
qint32 X11Workspace::pidOf(quint32 window) const
{
    const QByteArray pid = windowProperty(m_x, window, m_pidAtom, XCB_ATOM_CARDINAL, 1);
    if (pid.size() < 4)
        return 0;
    const quint32 value = *reinterpret_cast<const quint32 *>(pid.constData());
    return value > quint32(std::numeric_limits<qint32>::max()) ? 0 : qint32(value);
}

QList<quint32> X11Workspace::windowsOf(qint32 processIdentifier) const
{
    QList<quint32> windows;
    if (!m_x)
        return windows;
    QByteArray list = windowProperty(m_x, m_root, m_stackingAtom, XCB_ATOM_WINDOW, 4096);
    // The stacking list runs from bottom to top. The fallback is ordered by first mapping, so its
    // last entry is the newest window, not necessarily the topmost.
    if (list.isEmpty())
        list = windowProperty(m_x, m_root, m_clientListAtom, XCB_ATOM_WINDOW, 4096);
    const auto *ids = reinterpret_cast<const quint32 *>(list.constData());
    for (qsizetype i = 0; i < list.size() / 4; ++i) {
        if (pidOf(ids[i]) == processIdentifier)
            windows << ids[i];
    }
    return windows;
}

std::optional<RunningApplication> X11Workspace::runningApplication(qint32 processIdentifier) const
{
    // A process without windows still gives a result, with its class left empty; only one that
    // isn't running gives none.
    if (!isRunning(processIdentifier))
        return std::nullopt;
    RunningApplication app = application(processIdentifier);
    std::lock_guard lock(m_lock);
    const QList<quint32> windows = windowsOf(processIdentifier);
    if (!windows.isEmpty()) {
        const QList<QByteArray> names = windowProperty(m_x, windows.constLast(), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 64).split('\0');
        if (names.size() >= 2)
            app.windowClass = QString::fromLocal8Bit(names.at(1));
    }
    return app;
}

// True means that a window was found and the request sent, not that the window manager has granted
// it.
bool X11Workspace::activate(qint32 processIdentifier)
{
    std::lock_guard lock(m_lock);
    const QList<quint32> windows = windowsOf(processIdentifier);
    if (windows.isEmpty())
        return false;
    requestActivation(windows.constLast());
    return true;
}

bool X11Workspace::activateWindow(quint64 windowId)
{
    std::lock_guard lock(m_lock);
    if (!m_x || windowId == 0)
        return false;
    requestActivation(quint32(windowId));
    return true;
}

void X11Workspace::requestActivation(quint32 window)
{
    // EWMH: a request from a pager (source 2) is honoured without focus-stealing checks, and a
    // minimised window is restored first.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = m_activeWindowAtom;
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the root window with the two masks a window manager listens for there; the flush
    // keeps the message from waiting in the output buffer.
    xcb_send_event(m_x, 0, m_root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(m_x);
}

std::optional<QString> X11Workspace::activeWindowTitle(qint32 processIdentifier) const
{
    std::lock_guard lock(m_lock);
    const quint32 window = activeWindow();
    // A title is given only while the process owns the active window. An active window without a
    // title gives an empty string, not nullopt.
    if (window == 0 || pidOf(window) != processIdentifier)
        return std::nullopt;
    QByteArray title = windowProperty(m_x, window, m_nameAtom, m_utf8Atom, 1024);
    if (title.isEmpty())
        return QString::fromLocal8Bit(windowProperty(m_x, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 1024));
    return QString::fromUtf8(title);
}

quint32 X11Workspace::activeWindow() const
{
    if (!m_x || !m_activeWindowAtom)
        return 0;
    const QByteArray active = windowProperty(m_x, m_root, m_activeWindowAtom, XCB_ATOM_WINDOW, 1);
    return active.size() < 4 ? 0 : *reinterpret_cast<const quint32 *>(active.constData());
}

std::optional<quint64> X11Workspace::activeWindowId() const
{
    std::lock_guard lock(m_lock);
    const quint32 window = activeWindow();
    if (window == 0)
        return std::nullopt;
    return window;
}

bool X11Workspace::isRunning(qint32 processIdentifier) const
{
    // For kill(), zero and negative numbers mean process groups, so they must not get that far.
    if (processIdentifier <= 0)
        return false;
    // Signal 0 is not delivered; it only checks that the process exists. EPERM means that it does
    // but belongs to someone else.
    return ::kill(processIdentifier, 0) == 0 || errno == EPERM;
}

void X11Workspace::onActivation()
{
    // frontmostApplication() has released m_lock by the time it returns, so slots on the signal
    // below may call back into the queries.
    const std::optional<RunningApplication> app = frontmostApplication();
    if (!app)
        return;
    watchTermination(app->processIdentifier);
    Q_EMIT didActivateApplication(*app);
}

void X11Workspace::watchTermination(qint32 processIdentifier)
{
    if (m_watched.contains(processIdentifier) || processIdentifier == qint32(getpid()))
        return;
    // A pidfd becomes readable when its process ends. If none can be opened, as when the process
    // is already gone, its end is not reported.
    const int fd = int(::syscall(SYS_pidfd_open, processIdentifier, 0));
    if (fd < 0)
        return;
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    m_watched.insert(processIdentifier, notifier);
    connect(notifier, &QSocketNotifier::activated, this, [this, processIdentifier] {
        // Taken out of the table first, so that a new process with the same number can be watched
        // again.
        QSocketNotifier *done = m_watched.take(processIdentifier);
        if (!done)
            return;
        done->setEnabled(false);
        ::close(int(done->socket()));
        // Deleted later because this code runs inside the notifier's own signal.
        done->deleteLater();
        Q_EMIT didTerminateApplication(processIdentifier);
    });
}
