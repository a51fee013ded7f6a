#include "app/AppConfiguration.h"
#include "app/AppLifecycleNotifier.h"
#include "app/ForwardedArguments.h"
#include "app/L10n.h"
#include "app/LeftoverSweep.h"
#include "app/LinuxAppEnvironment.h"
#include "app/QuickBackendChoice.h"
#include "app/RefusedStartWindow.h"
#include "app/SingleInstance.h"
#include "app/VelorApp.h"
#include "core/Async.h"
#include "core/BundleInfo.h"
#include "core/Log.h"
#include "settings/LaunchSettings.h"
#include "updates/ApplicationUpdater.h"

#include "platform/files/StandardLocations.h"
#include "platform/notifications/DesktopNotice.h"
#include "platform/preferences/Preferences.h"
#include "platform/system/MemoryRelease.h"
#include "platform/system/QuitDeadline.h"
#include "platform/system/QuitSignals.h"
#include "platform/webauth/WebAuthCallbackRouter.h"

#include <QApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QSslSocket>
#include <QThreadPool>
#include <QtQml/qqmlextensionplugin.h>

#include <cstring>

Q_IMPORT_QML_PLUGIN(VelorPlugin)

namespace {

// The application whose quit, however it is asked for (the tray's entry, a signal, the session's
// end), starts the quit's deadline at the request: what runs before the event loop ends is
// bounded too.
class BoundedQuitApplication final : public QApplication {
public:
    BoundedQuitApplication(int &argc, char **argv, QuitDeadline &deadline) : QApplication(argc, argv), m_deadline(deadline) {}

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QApplication::event(event);
        // A quit a window refused is none.
        if (event->type() == QEvent::Quit && event->isAccepted())
            m_deadline.arm();
        return handled;
    }

private:
    QuitDeadline &m_deadline;
};

// Started from the launcher or a link, nobody reads a refused start's log line: the desktop says
// why, in a notification, else in a window of Velor's own that the start ends with. Without a
// display, the log line is all there is.
int tellRefused(const QString &reason)
{
    const QString title = L10n::format(QStringLiteral("Velor 没有启动"));
    if (DesktopNotice::show(title, reason))
        return 1;
    if (!RefusedStartWindow::hasDisplay()) {
        qCWarning(lcApp).noquote() << "MAC-START instance=refused notice=none: no notification service and no display";
        return 1;
    }
    // Nothing else draws in this process: the software scene graph needs neither the OpenGL
    // driver nor the renderer's probe, whose cache may be what could not be made.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // In the appearance the user chose for Velor.
    LaunchSettings().applyAppearance(Preferences::standard());
    RefusedStartWindow window(title, reason);
    if (!window.show())
        return 1;
    QObject::connect(&window, &RefusedStartWindow::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    QApplication::exec();
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Started by the backend choice below to read this display's OpenGL renderer, and no more.
    if (argc == 2 && std::strcmp(argv[1], QuickBackendChoice::kProbeArgument) == 0)
        QuickBackendChoice::runProbe(argc, argv);
    Log::install();
    // Before any thread allocates: large transient buffers (an ask's window picture) must not
    // stay resident in pooled threads' arenas.
    MemoryRelease::returnLargeBuffersWhenFreed();
    // Outlives everything below, so it bounds their teardown too.
    QuitDeadline deadline;
    BoundedQuitApplication app(argc, argv, deadline);
    QApplication::setApplicationName(QStringLiteral("Velor"));
    QApplication::setOrganizationDomain(QStringLiteral("velor.ai"));
    QApplication::setDesktopFileName(QStringLiteral("ai.velor.mac"));
    // The tray icon keeps Velor running when the main window is closed.
    QApplication::setQuitOnLastWindowClosed(false);
    StandardLocations::setBundleIdentifier(BundleInfo::bundleIdentifier());

    // One Velor per user: a second start hands its arguments (a sign-in callback) over and ends.
    QStringList arguments = QApplication::arguments().mid(1);
    ForwardedArguments::hideFromProcessTable(argc, argv);
    // A relaunch after an update waits for the version it replaces to end.
    ApplicationUpdater::awaitPreviousVersion(arguments);
    SingleInstance instance;
    switch (instance.forwardOrListen(arguments)) {
    case SingleInstance::Outcome::listening:
        break;
    case SingleInstance::Outcome::forwarded:
        return 0;
    case SingleInstance::Outcome::refused:
        return tellRefused(instance.refusalReason());
    }
    // This start is the user's one Velor now: what earlier runs left behind can go.
    LeftoverSweep::run();
    WebAuthCallbackRouter::shared().setCallbackScheme(authCallbackScheme());

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Velor/resources/images/velor.svg")));
    // The TLS backend (a plugin, and OpenSSL) loads on the first HTTPS request, which the start
    // sends before the main window is made: loaded meanwhile on a worker thread, it is ready then.
    QThreadPool::globalInstance()->start([] { (void)QSslSocket::supportsSsl(); });
    // Before the first Qt Quick window.
    QuickBackendChoice::apply();
    int status = 0;
    {
        AppLifecycleNotifier lifecycle;
        // A session that ends or a kill asks for the normal quit, so what runs at quit (the output's
        // level put back) still runs.
        QuitSignals::install(&app);
        LinuxAppEnvironment environment;
        VelorApp velor(environment);
        QObject::connect(&instance, &SingleInstance::argumentsReceived, &velor, [&environment](const QStringList &forwarded) {
            ForwardedArguments::handle(forwarded, [&environment] { environment.activateApplication(); });
        });
        status = app.exec();
        // Armed at the quit's request already; an event loop ended some other way is bounded from here.
        deadline.arm();
        // The teardown: what is made above goes in reverse order.
        environment.destroyMainWindow();
    }
    // What the services cancelled as they went resumes through calls posted to the GUI thread (a
    // cancelled wait resumes there, never inside the canceller), and a wait nobody cancelled would
    // wait for good: both end now, before the application object goes, so no coroutine or timer
    // of theirs is left behind.
    if (!Async::endPendingWork(QuitDeadline::kStepBound))
        qCWarning(lcApp).noquote() << "MAC-QUIT posted=unfinished";
    qCInfo(lcApp).noquote() << "MAC-QUIT status=" + QString::number(status);
    return status;
}
