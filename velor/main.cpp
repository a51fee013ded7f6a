#include "app/AppLifecycleNotifier.h"
#include "app/LinuxAppEnvironment.h"
#include "app/SingleInstance.h"
#include "app/VelorMacApp.h"
#include "core/Log.h"

#include <QApplication>
#include <QIcon>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(VelorPlugin)

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velor"));
    QApplication::setOrganizationDomain(QStringLiteral("velor.ai"));
    QApplication::setDesktopFileName(QStringLiteral("ai.velor.mac"));
    // The tray icon keeps Velor running when the main window is closed.
    QApplication::setQuitOnLastWindowClosed(false);
    Log::install();

    // One Velor per user: a second start hands its arguments (a sign-in callback) over and ends.
    SingleInstance instance;
    if (instance.forwardOrListen(QApplication::arguments().mid(1)))
        return 0;

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Velor/resources/images/velor.svg")));
    AppLifecycleNotifier lifecycle;
    LinuxAppEnvironment environment;
    VelorMacApp velor(environment);
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &velor, [&environment](const QStringList &arguments) {
        // Sign-in callbacks are taken by the sign-in flow once it exists; for now the running
        // window comes to the front.
        qCInfo(lcApp).noquote() << "MAC-START instance=argumentsReceived count=" + QString::number(arguments.size());
        environment.activateApplication();
    });
    const int status = app.exec();
    qCInfo(lcApp).noquote() << "MAC-QUIT status=" + QString::number(status);
    return status;
}
