/*
 * Hands out one process-wide chooser, an installed one before the built-in Qt one, and lists image
 * extensions from Qt's readable formats.
 */
#include "platform/dialogs/OpenFileChooser.h"

#include "platform/dialogs/linux/QtOpenFileChooser.h"

#include <QImageReader>

namespace {
// Not owned: an installed chooser must outlive its use here; null brings the built-in one back.
OpenFileChooser *g_installed = nullptr;
} // namespace

QStringList OpenFileChooser::imageExtensions()
{
    QStringList extensions;
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray &format : formats)
        extensions.append(QString::fromLatin1(format).toLower());
    return extensions;
}

OpenFileChooser &OpenFileChooser::shared()
{
    if (g_installed)
        return *g_installed;
    static QtOpenFileChooser chooser; // lives for the process
    return chooser;
}

void OpenFileChooser::setShared(OpenFileChooser *chooser) { g_installed = chooser; }
