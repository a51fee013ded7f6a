#include "support/PrivateXServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>

#include <unistd.h>

namespace {

bool canConnect(const QByteArray &display)
{
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    const bool ok = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return ok;
}

// Whether a window manager manages the display's windows: it announces itself on the root window.
// A window mapped before that can be lost as the manager takes the screen over, and never drawn.
bool windowManagerAnnounced(const QByteArray &display)
{
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    bool announced = false;
    if (!xcb_connection_has_error(connection)) {
        static const char name[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            xcb_get_property_reply_t *property = xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            announced = property && xcb_get_property_value_length(property) > 0;
            std::free(property);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return announced;
}

} // namespace

PrivateXServer::PrivateXServer(bool windowManager)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return;
    // Display numbers well away from the ones desktops and the shared test display use.
    const int base = 400 + int(getpid() % 500);
    for (int attempt = 0; attempt < 20 && m_display.isEmpty(); ++attempt) {
        const int number = base + attempt * 7;
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
            || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        const QByteArray display = ":" + QByteArray::number(number);
        auto server = std::make_unique<QProcess>();
        server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->setStandardOutputFile(QProcess::nullDevice());
        server->start(xvfb, {QString::fromLatin1(display), QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("1280x720x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                             // Without it the server starts over whenever its last client leaves.
                             QStringLiteral("-noreset"),
                             QStringLiteral("+extension"), QStringLiteral("XInputExtension"), QStringLiteral("+extension"),
                             QStringLiteral("XTEST")});
        if (!server->waitForStarted(5000))
            continue;
        // Ready when it takes connections; gone when the number was taken after all.
        QElapsedTimer waited;
        waited.start();
        bool ready = false;
        while (waited.elapsed() < 30000 && server->state() == QProcess::Running) {
            if (canConnect(display)) {
                ready = true;
                break;
            }
            QThread::msleep(20);
        }
        if (!ready)
            continue;
        m_server = std::move(server);
        m_display = display;
    }
    if (!m_display.isEmpty() && windowManager) {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (!openbox.isEmpty()) {
            m_windowManager = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
            m_windowManager->setProcessEnvironment(environment);
            m_windowManager->setStandardOutputFile(QProcess::nullDevice());
            m_windowManager->setStandardErrorFile(QProcess::nullDevice());
            m_windowManager->start(openbox, {QStringLiteral("--sm-disable")});
            m_windowManager->waitForStarted(5000);
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 30000 && m_windowManager->state() == QProcess::Running && !windowManagerAnnounced(m_display))
                QThread::msleep(20);
        }
    }
}

PrivateXServer::~PrivateXServer()
{
    for (QProcess *process : {m_windowManager.get(), m_server.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
    }
}

namespace {

// Starts xdotool on `display` with `arguments`.
void startXdotool(QProcess &process, const QByteArray &display, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
}

} // namespace

bool PrivateXServer::xdotool(const QStringList &arguments) const
{
    if (m_display.isEmpty())
        return false;
    QProcess process;
    startXdotool(process, m_display, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList PrivateXServer::xdotoolLines(const QStringList &arguments) const
{
    if (m_display.isEmpty())
        return {};
    QProcess process;
    startXdotool(process, m_display, arguments);
    process.waitForFinished(90'000);
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
