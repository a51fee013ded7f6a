/*
 * Connects the updater to the running Qt application and handles the hand-over between an old and
 * a new version at start-up. make() fills a set of callbacks that the Updater calls later, among
 * them the factory for the feed framework. After an update the new process is started with the old
 * one's process ID, and awaitPreviousVersion() consumes that argument pair and waits.
 */
#include "updates/ApplicationUpdater.h"

#include "core/BundleInfo.h"
#include "core/Log.h"
#include "updates/FeedUpdateFramework.h"
#include "updates/Updater.h"

#include "platform/files/PrivateTemp.h"
#include "platform/updates/UpdateSignature.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

namespace ApplicationUpdater {
namespace {

// An upper bound for the start-up delay: when it runs out, the start goes on beside the old
// process.
constexpr std::chrono::seconds kPreviousVersionWait{10};

bool isMainWindow(const QWindow *window)
{
    // The HUD's panels are tool windows and stay.
    const Qt::WindowType type = window->type();
    // type() yields the window type without the other flags, so a tool window differs from
    // Qt::Window here although it shares that bit. Windows with a parent are left out.
    return window->isVisible() && !window->parent() && (type == Qt::Window || type == Qt::Dialog);
}

// A modal popup (the design system's sheets) open in a visible window.
bool hasOpenSheet()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (!quick || !quick->isVisible())
            continue;
        const QList<QObject *> objects = quick->findChildren<QObject *>();
        for (const QObject *object : objects) {
            // The popup is recognised by class name, derived types included. A property that is
            // absent reads as false.
            if (object->inherits("QQuickPopup") && object->property("modal").toBool() && object->property("opened").toBool())
                return true;
        }
    }
    return false;
}

} // namespace

std::unique_ptr<Updater> make(Hooks hooks)
{
    Updater::Services services;
    // The factory outlives this function, so it holds its own copy of the quit hook. A missing
    // feed URL or key becomes an empty value here and is turned down later by
    // FeedUpdateFramework::start(), not by this factory.
    services.makeFramework = [quit = hooks.quit](UpdateUserDriver &driver) -> std::unique_ptr<UpdateFramework> {
        FeedUpdateFramework::Configuration configuration;
        configuration.feedURL = QUrl(BundleInfo::value(QString::fromLatin1(BundleInfo::kUpdateFeedURL)).value_or(QString()).trimmed());
        configuration.publicKey =
            UpdateSignature::decodePublicKey(BundleInfo::value(QString::fromLatin1(BundleInfo::kUpdatePublicKey)).value_or(QString()));
        configuration.runningBuild = BundleInfo::buildVersion().value_or(QStringLiteral("0"));
        configuration.executablePath = QCoreApplication::applicationFilePath();
        configuration.downloadPage = Updater::defaultDownloadURL();
        configuration.downloadFolder = PrivateTemp::folder();
        configuration.processIdentifier = QCoreApplication::applicationPid();
        configuration.quit = quit;
        return std::make_unique<FeedUpdateFramework>(driver, std::move(configuration));
    };
    services.voiceDialogOpen = std::move(hooks.voiceDialogOpen);
    services.activateApplication = std::move(hooks.activateApplication);
    services.hasModalWindow = [] { return QGuiApplication::modalWindow() != nullptr; };
    services.hasOpenSheet = [] { return hasOpenSheet(); };
    services.hideMainWindows = [] {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (isMainWindow(window))
                window->hide();
        }
    };
    services.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    services.processIdentifier = QCoreApplication::applicationPid();
    return std::make_unique<Updater>(std::move(services));
}

void awaitPreviousVersion(QStringList &arguments)
{
    if (arguments.size() < 2 || arguments.at(0) != FeedUpdateFramework::kAfterUpdateArgument)
        return;
    bool ok = false;
    const qint64 pid = arguments.at(1).toLongLong(&ok);
    // Both arguments go even when the ID is unusable, so later parsing does not meet them:
    // "--after-update 4711 x" leaves "x".
    arguments.remove(0, 2);
    // Waiting for this very process could only end by the time limit.
    if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid())
        return;
    const bool ended = UpdateInstallation::waitForProcessEnd(pid, kPreviousVersionWait);
    qCInfo(lcApp).noquote() << (ended ? QStringLiteral("MAC-START after-update previous=ended")
                                      : QStringLiteral("MAC-START after-update previous=still-running"));
}

QString launcherPath()
{
    return UpdateInstallation().launcherPath(QCoreApplication::applicationFilePath());
}

} // namespace ApplicationUpdater
