/*
 * Starts an Xvfb on a display number that looks free, can put openbox on it, and drives it by
 * running xdotool with DISPLAY set for that child. The constructor does the waiting: it tries
 * numbers in turn, connects over xcb until a server answers, and stores the display name just
 * then. A non-empty m_display therefore stands for a server that took a connection, and the
 * xdotool calls return early without it.
 */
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
    // xcb_connect returns an object even when it fails, so the error flag decides and the object
    // is released either way.
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    const bool ok = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return ok;
}

// Waits until a window manager manages the display's windows: it takes over a window mapped now
// (puts it into its frame). Its announcement on the root window comes earlier, while it still sets
// up: a window mapped then can be left unmanaged, or lost as the manager takes the screen over.
bool waitForWindowManager(const QByteArray &display, const QProcess &manager, int timeoutMs)
{
    xcb_connection_t *connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t probe = xcb_generate_id(connection);
    // No override-redirect attribute is set, so the mapping goes to the window manager, which can
    // then reparent the window.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    xcb_map_window(connection, probe);
    xcb_flush(connection);
    QElapsedTimer waited;
    waited.start();
    bool managed = false;
    while (!managed && waited.elapsed() < timeoutMs && manager.state() == QProcess::Running) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, probe), nullptr);
        // A probe still directly under the root is not managed yet; a null reply counts the same,
        // and the loop asks again.
        managed = tree && tree->parent != screen->root;
        std::free(tree);
        if (!managed)
            QThread::msleep(20);
    }
    xcb_destroy_window(connection, probe);
    xcb_flush(connection);
    xcb_disconnect(connection);
    return managed;
}

} // namespace

PrivateXServer::PrivateXServer(bool windowManager)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return;
    // Display numbers well away from the ones desktops and the shared test display use.
    const int base = 400 + int(getpid() % 500);
    // The process id spreads test programs over 400 to 899: id 1234 gives 634, then 641, 648 and
    // so on, twenty numbers at most.
    for (int attempt = 0; attempt < 20 && m_display.isEmpty(); ++attempt) {
        const int number = base + attempt * 7;
        // A lock file or socket left by a server that has gone also rules the number out, and the
        // skip uses up an attempt.
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
            || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        const QByteArray display = ":" + QByteArray::number(number);
        // Owned locally until it proves ready: a continue below destroys the QProcess, which kills
        // a server still running before the next number is tried.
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
            // The result is not used: isRunning() speaks for the server alone, with or without a
            // manager.
            waitForWindowManager(m_display, *m_windowManager, 30000);
        }
    }
}

PrivateXServer::~PrivateXServer()
{
    // The manager goes first, while its display still exists. Each process gets three seconds to
    // end after terminate() and is killed after that.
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
    // A missing xdotool, a run over ten seconds, a crash and a non-zero exit all give false. After
    // a timeout the local QProcess kills xdotool as it goes out of scope.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList PrivateXServer::xdotoolLines(const QStringList &arguments) const
{
    if (m_display.isEmpty())
        return {};
    QProcess process;
    startXdotool(process, m_display, arguments);
    // The outcome is not looked at: a run that failed or passed 90 seconds gives the lines it had
    // printed, possibly none.
    process.waitForFinished(90'000);
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
