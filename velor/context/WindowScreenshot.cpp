/*
 * Captures one application's window and stores it as a JPEG file. The target process and this
 * application's window class are settled before the work moves to a worker thread, where
 * chooseWindow() picks from the listed windows and writeScreenContextJPEG() scales, encodes and
 * writes the picture. A step that finds nothing or fails ends the chain with no path.
 */
#include "context/WindowScreenshot.h"

#include "platform/files/PrivateTemp.h"
#include "platform/windows/Workspace.h"

#include <QBuffer>
#include <QDir>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

WindowScreenshot::WindowScreenshot(Workspace &workspace, WindowPictures &pictures, qint32 ownProcess)
    : m_workspace(workspace), m_pictures(pictures), m_ownProcess(ownProcess)
{
}

QCoro::Task<std::optional<QString>> WindowScreenshot::captureFrontmostWindowImage(std::optional<qint32> processIdentifier,
                                                                                   int maxDimension, double quality)
{
    const std::optional<qint32> target = processIdentifier ? processIdentifier : m_workspace.frontmostProcessIdentifier();
    // This also covers an id passed in by the caller, not just the frontmost process.
    if (!target || *target == m_ownProcess)
        co_return std::nullopt;
    QString ownClass;
    if (const auto own = m_workspace.runningApplication(m_ownProcess))
        ownClass = own->windowClass;
    // The worker gets this bare pointer and copies of the other values, so the WindowPictures
    // object must outlive the run.
    WindowPictures *pictures = &m_pictures;
    co_return co_await QtConcurrent::run([pictures, target = *target, ownClass, maxDimension, quality]() -> std::optional<QString> {
        const auto window = chooseWindow(pictures->windows(), target, ownClass);
        if (!window)
            return std::nullopt;
        const std::optional<QImage> picture = pictures->picture(*window);
        if (!picture)
            return std::nullopt;
        return writeScreenContextJPEG(*picture, maxDimension, quality);
    });
}

std::optional<WindowPictures::Window> WindowScreenshot::chooseWindow(const QList<WindowPictures::Window> &windows,
                                                                        qint32 target, const QString &ownClass)
{
    std::optional<WindowPictures::Window> chosen;
    qint64 chosenArea = 0;
    for (const WindowPictures::Window &window : windows) {
        if (window.processIdentifier != target || !window.viewable || !window.normal)
            continue;
        // Skips windows of this application's class even when they are listed under the target's
        // process. The class is empty when this application was not found; the test is then off,
        // or it would drop windows that have no class.
        if (!ownClass.isEmpty() && window.windowClass == ownClass)
            continue;
        if (window.frame.width() < kMinimumWidth || window.frame.height() < kMinimumHeight)
            continue;
        // Widened before multiplying, so that large frames cannot overflow an int.
        const qint64 area = qint64(window.frame.width()) * window.frame.height();
        if (!chosen || area > chosenArea) {
            chosen = window;
            chosenArea = area;
        }
    }
    return chosen;
}

std::optional<QString> WindowScreenshot::writeScreenContextJPEG(const QImage &image, int maxDimension, double quality)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    QImage source = image;
    // For example, 3000 × 1500 with a limit of 1500 gives 0.5 and a picture of 1500 × 750. A
    // factor of 1 or more leaves the picture as it is.
    const double scale = double(maxDimension) / double(std::max(image.width(), image.height()));
    if (scale < 1) {
        // A very thin picture would otherwise lose a side: 4000 × 2 with a limit of 1000 gives a
        // height of 0.5, cut to 0, and the scaled image would be null.
        source = image.scaled(std::max(1, int(image.width() * scale)), std::max(1, int(image.height() * scale)),
                              Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (source.isNull())
            return std::nullopt;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no transparency, hence the opaque format. Adding 0.5 rounds to the nearest step:
    // 0.29 times 100 falls just below 29 in floating point and would be cut to 28.
    if (!source.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", std::clamp(int(quality * 100 + 0.5), 0, 100)))
        return std::nullopt;

    const QString folder = PrivateTemp::folder();
    if (folder.isEmpty())
        return std::nullopt;
    const QString path = QDir(folder).filePath(QStringLiteral("velor-screen-")
                                               + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                               + QStringLiteral(".jpg"));
    const QByteArray native = QFile::encodeName(path);
    // An existing file makes the call fail instead of being overwritten, and O_CLOEXEC keeps the
    // descriptor out of programs started in the meantime.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    qsizetype written = 0;
    // write() may take only part of the bytes, so the loop carries on from where it stopped and
    // repeats a call that a signal interrupted.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    const bool closed = ::close(fd) == 0;
    // close() can report a late write error, so its result counts as well. The partial file is
    // removed here because the caller gets no path to remove it by.
    if (written != bytes.size() || !closed) {
        ::unlink(native.constData());
        return std::nullopt;
    }
    return path;
}
