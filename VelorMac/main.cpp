#include "app/L10n.h"
#include "app/VelorLanguageModel.h"
#include "core/Log.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QSystemTrayIcon>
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
    // Apply the interface language before the first text is shown.
    (void)VelorLanguageModel::shared();

    const QIcon icon(QStringLiteral(":/Velor/resources/images/velor.svg"));
    QApplication::setWindowIcon(icon);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/")); // the "Velor" QML module lives at qrc:/Velor
    engine.load(QUrl(QStringLiteral("qrc:/Velor/app/qml/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;

    QSystemTrayIcon tray(icon);
    QMenu menu;
    menu.addAction(L10n::format(QStringLiteral("退出 Velor")), &app, &QCoreApplication::quit);
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("Velor"));
    tray.show();

    qCInfo(lcApp).noquote() << "MAC-START ready";
    return app.exec();
}
