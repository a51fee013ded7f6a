#pragma once

#include "platform/screen/WindowPictures.h"

#include <QByteArray>

// WindowPictures on an X display (DISPLAY, or the one given), a connection per call.
class X11WindowPictures final : public WindowPictures {
public:
    explicit X11WindowPictures(QByteArray display = {}) : m_display(std::move(display)) {}

    [[nodiscard]] QList<Window> windows() override;
    [[nodiscard]] std::optional<QImage> picture(const Window &window) override;

private:
    QByteArray m_display;
};
