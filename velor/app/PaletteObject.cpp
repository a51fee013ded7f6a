/*
 * Answers each colour read from the shared appearance as it is at that moment and stores nothing,
 * so forwarding the change signal is enough to keep views up to date.
 */
#include "app/PaletteObject.h"

#include "app/AppAppearance.h"
#include "app/DesignBridge.h"
#include "app/DisplayFont.h"

#include <QQmlEngine>

PaletteObject::PaletteObject(QObject *parent)
    : QObject(parent)
{
    // Signal to signal: Qt drops the connection when this object is destroyed, so the shared
    // appearance may outlive it.
    connect(&AppAppearance::shared(), &AppAppearance::appearanceChanged, this, &PaletteObject::appearanceChanged);
}

PaletteObject *PaletteObject::create(QQmlEngine *engine, QJSEngine *)
{
    // The symbol images of the same engine come with the palette.
    if (engine)
        DesignBridge::installImageProvider(*engine);
    return new PaletteObject; // owned by the engine
}

bool PaletteObject::dark() const
{
    return AppAppearance::shared().isDark();
}

QColor PaletteObject::resolve(const DynamicColor &color) const
{
    return color.resolved(AppAppearance::shared().appearance());
}

QColor PaletteObject::secondaryText() const
{
    // Black at 55 % over white shows as a grey of about 115.
    return dark() ? QColor::fromRgbF(1, 1, 1, 0.6) : QColor::fromRgbF(0, 0, 0, 0.55);
}

QColor PaletteObject::tertiaryText() const
{
    return dark() ? QColor::fromRgbF(1, 1, 1, 0.35) : QColor::fromRgbF(0, 0, 0, 0.3);
}

QColor PaletteObject::destructive() const
{
    return dark() ? QColor(0xFF, 0x69, 0x61) : QColor(0xD7, 0x00, 0x15);
}

QString PaletteObject::displayFontFamily() const
{
    return DisplayFont::family();
}
