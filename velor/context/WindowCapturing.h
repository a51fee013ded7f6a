#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// Captures the window of an application for an ask about the screen.
class WindowCapturing {
public:
    virtual ~WindowCapturing() = default;
    // The window of the application with `processIdentifier` (none: the frontmost one, never
    // Velor's own), scaled to `maxDimension` on its larger side, written as a JPEG of `quality` to
    // a temporary file whose path is returned; none when capture is not allowed or no window is
    // found. The caller removes the file.
    virtual QCoro::Task<std::optional<QString>> captureFrontmostWindowImage(std::optional<qint32> processIdentifier,
                                                                           int maxDimension, double quality) = 0;
};
