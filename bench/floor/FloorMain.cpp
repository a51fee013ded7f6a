// The floor of the footprint benchmarks: a one-window Qt Quick program built as Velor is (the same
// build type and compiler flags, its QML compiled ahead of time). It says when its first frame is
// on screen, then idles until it is ended.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/VelorFloor/floor/Floor.qml")));
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window) {
        std::fputs("FLOOR window=failed\n", stderr);
        return 1;
    }
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [] {
            std::fputs("FLOOR frame=first\n", stdout);
            std::fflush(stdout);
        },
        Qt::SingleShotConnection);
    return app.exec();
}
