#include "app/MacPaletteObject.h"

#include "app/AppAppearance.h"
#include "app/MacDesignBridge.h"
#include "app/MacDisplayFont.h"

#include <QQmlEngine>

MacPaletteObject::MacPaletteObject(QObject *parent)
    : QObject(parent)
{
    connect(&AppAppearance::shared(), &AppAppearance::appearanceChanged, this, &MacPaletteObject::appearanceChanged);
}

MacPaletteObject *MacPaletteObject::create(QQmlEngine *engine, QJSEngine *)
{
    // The symbol images of the same engine come with the palette.
    if (engine)
        MacDesignBridge::installImageProvider(*engine);
    return new MacPaletteObject; // owned by the engine
}

bool MacPaletteObject::dark() const
{
    return AppAppearance::shared().isDark();
}

QColor MacPaletteObject::resolve(const MacDynamicColor &color) const
{
    return color.resolved(AppAppearance::shared().appearance());
}

QColor MacPaletteObject::secondaryText() const
{
    return dark() ? QColor::fromRgbF(1, 1, 1, 0.6) : QColor::fromRgbF(0, 0, 0, 0.55);
}

QColor MacPaletteObject::tertiaryText() const
{
    return dark() ? QColor::fromRgbF(1, 1, 1, 0.35) : QColor::fromRgbF(0, 0, 0, 0.3);
}

QColor MacPaletteObject::destructive() const
{
    return dark() ? QColor(0xFF, 0x69, 0x61) : QColor(0xD7, 0x00, 0x15);
}

QString MacPaletteObject::displayFontFamily() const
{
    return MacDisplayFont::family();
}
