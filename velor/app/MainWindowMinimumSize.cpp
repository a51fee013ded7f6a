/*
 * Derives the main window's minimum size from the primary screen's available area, or from fixed
 * numbers without a screen.
 */
#include "app/MainWindowMinimumSize.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

QSize mainWindowMinimumSize(std::optional<QRect> availableGeometry)
{
    const int width = availableGeometry ? std::max(1, availableGeometry->width() - 64) : 1216;
    const int height = availableGeometry ? std::max(1, availableGeometry->height() - 64) : 836;
    // An 800x600 area gives 736x536, while 1920x1080 is capped at 980x560.
    return {std::min(width, 980), std::min(height, 560)};
}

QSize mainWindowMinimumSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return mainWindowMinimumSize(screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt);
}
