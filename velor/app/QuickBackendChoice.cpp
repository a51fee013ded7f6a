#include "app/QuickBackendChoice.h"

#include "core/Log.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/StandardLocations.h"
#include "platform/system/GraphicsDrivers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>

#include <cstdio>
#include <unistd.h>

namespace QuickBackendChoice {

namespace {

// A machine seldom has more displays and driver sets than this; older answers give way.
constexpr qsizetype kKeptConfigurations = 4;
// Reading the renderer takes a fraction of a second; a driver that hangs must not hold the start.
constexpr int kProbeTimeoutMs = 10'000;

QString cacheFile() { return StandardLocations::cacheFolder() + QStringLiteral("/opengl-renderers.json"); }

} // namespace

bool isSoftwareRenderer(const QByteArray &renderer)
{
    const QByteArray name = renderer.trimmed().toLower();
    return name.isEmpty() || name.contains("llvmpipe") || name.contains("softpipe") || name.contains("software rasterizer")
        || name.contains("swrast");
}

bool environmentChooses(const QProcessEnvironment &environment)
{
    return !environment.value(QStringLiteral("QT_QUICK_BACKEND")).isEmpty()
        || !environment.value(QStringLiteral("QSG_RHI_BACKEND")).isEmpty();
}

std::optional<Renderer> renderer(const QString &cacheFile, const QString &key,
                                 const std::function<std::optional<QByteArray>()> &probe)
{
    QJsonArray kept;
    QFile file(cacheFile);
    if (file.open(QIODevice::ReadOnly))
        kept = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("configurations")).toArray();
    for (const QJsonValue &entry : kept) {
        const QJsonObject configuration = entry.toObject();
        const QJsonValue name = configuration.value(QStringLiteral("renderer"));
        if (configuration.value(QStringLiteral("key")).toString() == key && name.isString())
            return Renderer{name.toString().toUtf8(), true};
    }
    const std::optional<QByteArray> answer = probe();
    if (!answer)
        return std::nullopt;
    QJsonArray configurations{QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("renderer"), QString::fromUtf8(*answer)}}};
    for (const QJsonValue &entry : kept) {
        if (configurations.size() < kKeptConfigurations && entry.toObject().value(QStringLiteral("key")).toString() != key)
            configurations.append(entry);
    }
    const QByteArray text = QJsonDocument(QJsonObject{{QStringLiteral("configurations"), configurations}}).toJson(QJsonDocument::Compact);
    QString error;
    if (!AtomicFile::write(cacheFile, text, AtomicFile::Mode::Private, &error))
        qCWarning(lcApp).noquote() << "MAC-START quick-cache=unwritable " + error;
    return Renderer{*answer, false};
}

void apply()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environmentChooses(environment)) {
        qCInfo(lcApp).noquote() << "MAC-START quick=environment";
        return;
    }
    QElapsedTimer took;
    took.start();
    const QString program = QCoreApplication::applicationFilePath();
    const std::optional<Renderer> found = renderer(cacheFile(), GraphicsDrivers::configurationKey(environment), [&program] {
        return GraphicsDrivers::rendererFromChild(program, {QString::fromLatin1(kProbeArgument)}, kProbeTimeoutMs);
    });
    // Without an answer the software scene graph draws: it works everywhere.
    const QByteArray name = found ? found->name : QByteArray();
    const QString probe = !found ? QStringLiteral("failed") : found->cached ? QStringLiteral("cache") : QStringLiteral("child");
    const bool software = isSoftwareRenderer(name);
    if (software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qCInfo(lcApp).noquote() << QStringLiteral("MAC-START quick=%1 renderer=%2 probe=%3 ms=%4")
                                   .arg(software ? QStringLiteral("software") : QStringLiteral("gpu"), QString::fromUtf8(name), probe)
                                   .arg(took.elapsed());
}

void runProbe(int &argc, char **argv)
{
    QGuiApplication application(argc, argv);
    const QByteArray name = GraphicsDrivers::rendererInProcess();
    std::fputs(name.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // Without the teardown: a driver's exit work and its leaks are no business of the answer.
    ::_exit(0);
}

} // namespace QuickBackendChoice
