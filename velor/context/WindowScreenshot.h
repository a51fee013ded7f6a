#pragma once

#include "context/WindowCapturing.h"
#include "platform/screen/WindowPictures.h"

#include <QImage>

class Workspace;

// The picture of the frontmost application's largest window for an ask, as a JPEG in the private
// temporary folder. The window list, the picture, the scaling and the file run on a worker thread.
class WindowScreenshot final : public WindowCapturing {
public:
    // Windows smaller than this are never taken (menus, tool palettes, splash screens).
    static constexpr int kMinimumWidth = 200;
    static constexpr int kMinimumHeight = 150;

    // `ownProcess`: this application, never captured.
    WindowScreenshot(Workspace &workspace, WindowPictures &pictures, qint32 ownProcess);

    QCoro::Task<std::optional<QString>> captureFrontmostWindowImage(std::optional<qint32> processIdentifier,
                                                                   int maxDimension, double quality) override;

    // The viewable normal window of `target` with the largest area, at least 200 × 150, in list
    // order (a later one wins only when strictly larger); windows of `ownClass` never count.
    [[nodiscard]] static std::optional<WindowPictures::Window> chooseWindow(const QList<WindowPictures::Window> &windows,
                                                                            qint32 target, const QString &ownClass);
    // The picture scaled down (never up) to `maxDimension` on its longer side, written as a JPEG of
    // `quality` (0…1) to a new file "velor-screen-<UUID>.jpg" of the private temporary folder
    // (created exclusively, mode 0600). None for an empty picture or a failure.
    [[nodiscard]] static std::optional<QString> writeScreenContextJPEG(const QImage &image, int maxDimension, double quality);

private:
    Workspace &m_workspace;
    WindowPictures &m_pictures;
    qint32 m_ownProcess;
};
