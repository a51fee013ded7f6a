/*
 * Chooses the process-wide screen capture, an installed one before the X11 default, and holds the
 * finishing step for captured pictures.
 */
#include "platform/windows/ScreenCapture.h"

#include "platform/windows/linux/X11ScreenCapture.h"

#include <QPainter>

namespace {

ScreenCapture *g_installed = nullptr;

} // namespace

ScreenCapture &ScreenCapture::shared()
{
    if (g_installed)
        return *g_installed;
    static X11ScreenCapture capture;
    return capture;
}

void ScreenCapture::setShared(ScreenCapture *capture) { g_installed = capture; }

QImage ScreenCapture::finish(QImage picture, const QRect &rect, const QList<QRect> &cutOuts, QSize size)
{
    if (picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!cutOuts.isEmpty()) {
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        for (const QRect &cut : cutOuts) {
            // Cut-outs are moved to the picture's origin and clipped: with rect at (100, 50), a
            // cut at (120, 60) lands at (20, 10).
            const QRect local = cut.translated(-rect.topLeft()).intersected(picture.rect());
            if (!local.isEmpty())
                painter.fillRect(local, Qt::transparent);
        }
    }
    // Scaling comes last, since the cut-outs are in unscaled pixels.
    if (size.isEmpty() || size == picture.size())
        return picture;
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
