#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

// A picture of what the screen shows in a rectangle: the pixels of the root window there, with
// chosen rectangles left out (transparent), scaled to the size asked for. Used for the backdrop of
// the surface wave (leaving out the capsule, which X11 cannot leave out by window) and for
// pictures of windows. GUI thread; the picture is taken off it.
//
// Linux (X11): GetImage of the root window on a connection of its own, so Qt's connection never
// waits for it. Parts of the rectangle outside the root window are transparent.
class ScreenCapture {
public:
    struct Request {
        QRect rect;           // in root-window pixels
        QList<QRect> cutOuts; // in root-window pixels; transparent in the picture
        QSize size;           // of the picture; the rectangle's own size when empty
    };
    // Premultiplied ARGB32; none when the screen could not be read.
    using Picture = std::optional<QImage>;
    using Completion = std::function<void(Picture)>;

    virtual ~ScreenCapture() = default;

    // Whether there is a screen to read (an X11 display).
    [[nodiscard]] virtual bool isAvailable() const = 0;
    // Takes the picture; `done` runs later on the GUI thread, never inside this call.
    virtual void capture(const Request &request, Completion done) = 0;

    // The process-wide one: the window system's unless a test installed another.
    [[nodiscard]] static ScreenCapture &shared();
    static void setShared(ScreenCapture *capture);

    // Clears the cut-outs (given in the rectangle's pixels) and scales to `size`: the common end of
    // every implementation.
    [[nodiscard]] static QImage finish(QImage picture, const QRect &rect, const QList<QRect> &cutOuts, QSize size);
};
