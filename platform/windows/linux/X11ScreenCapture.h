#pragma once

#include "platform/windows/ScreenCapture.h"

#include <QByteArray>

// The root window's pixels through GetImage, on a connection of its own to the display (DISPLAY,
// or the one given), taken on a worker thread. Reads 24- and 32-bit true-colour screens with 32
// bits per pixel (what X servers use today); any other screen gives no picture.
class X11ScreenCapture final : public ScreenCapture {
public:
    explicit X11ScreenCapture(QByteArray display = {}) : m_display(std::move(display)) {}

    [[nodiscard]] bool isAvailable() const override;
    void capture(const Request &request, Completion done) override;

    // The same, on the calling thread (tests and benchmarks).
    [[nodiscard]] static Picture grab(const QByteArray &display, const Request &request);

private:
    QByteArray m_display;
};
