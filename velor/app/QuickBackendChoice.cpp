#include "app/QuickBackendChoice.h"

#include "core/Log.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>

namespace QuickBackendChoice {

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

QByteArray openGLRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto *renderer = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    QByteArray text(renderer ? renderer : "");
    context.doneCurrent();
    return text;
}

void apply()
{
    if (environmentChooses(QProcessEnvironment::systemEnvironment())) {
        qCInfo(lcApp).noquote() << "MAC-START quick=environment";
        return;
    }
    const QByteArray renderer = openGLRenderer();
    if (isSoftwareRenderer(renderer)) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        qCInfo(lcApp).noquote() << "MAC-START quick=software renderer=" + QString::fromUtf8(renderer);
    } else {
        qCInfo(lcApp).noquote() << "MAC-START quick=gpu renderer=" + QString::fromUtf8(renderer);
    }
}

} // namespace QuickBackendChoice
