#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// Light or dark: which of a dynamic colour's two values is drawn.
enum class MacAppearance { light, dark };

// One sRGB colour with its opacity, as the design tokens give it.
struct MacRGBA {
    int red = 0;
    int green = 0;
    int blue = 0;
    double alpha = 1.0;

    [[nodiscard]] QColor toColor() const { return QColor::fromRgbF(red / 255.0, green / 255.0, blue / 255.0, alpha); }
    friend constexpr bool operator==(const MacRGBA &, const MacRGBA &) = default;
};

// A colour that follows the appearance: the dark value in the dark appearance, the light value in
// every other case (also when nothing is known about the appearance).
struct MacDynamicColor {
    MacRGBA light;
    MacRGBA dark;

    [[nodiscard]] QColor resolved(MacAppearance appearance) const
    {
        return (appearance == MacAppearance::dark ? dark : light).toColor();
    }
    friend constexpr bool operator==(const MacDynamicColor &, const MacDynamicColor &) = default;
};

// The design system's colour tokens. Every page, sheet, HUD panel and control takes its colours
// from here (QML: the MacPalette singleton), so that one change restyles the whole application.
namespace MacDesignTokens {

// Pages and sheets (the "content surface").
inline constexpr MacDynamicColor pageBackground{{0xFC, 0xFC, 0xFC}, {0x20, 0x20, 0x20}};
// Cards and rows.
inline constexpr MacDynamicColor card{{0xFF, 0xFF, 0xFF}, {0x2A, 0x2A, 0x2A}};
// 1-pt borders, rules, card outlines.
inline constexpr MacDynamicColor hairline{{0, 0, 0, 0.09}, {0xFF, 0xFF, 0xFF, 0.075}};
// Quiet fills: chips, keycaps, small and round icon buttons, unlit level bars.
inline constexpr MacDynamicColor subtleFill{{0x77, 0x77, 0x77, 0.13}, {0xA6, 0xA6, 0xA6, 0.17}};
// The fainter fill behind a hovered row or button.
inline constexpr MacDynamicColor faintFill{{0x77, 0x77, 0x77, 0.08}, {0xA6, 0xA6, 0xA6, 0.10}};
// Ink: tint and accent, selected outlines, lit level bars, filled primary controls.
inline constexpr MacDynamicColor ink{{0, 0, 0}, {0xFF, 0xFF, 0xFF}};
// Text and symbols on an ink-filled control.
inline constexpr MacDynamicColor onInk{{0xFF, 0xFF, 0xFF}, {0x17, 0x17, 0x17}};
// The main window behind its pages.
inline constexpr MacDynamicColor windowBackground{{0xF5, 0xF5, 0xF5}, {0x17, 0x17, 0x17}};
// The border between the window background and the content surface.
inline constexpr MacDynamicColor contentBorder{{0, 0, 0, 0.07}, {0xFF, 0xFF, 0xFF, 0.06}};

// Every name a view may ask for: the canonical tokens above and every other name the views use
// for them ("canvas", "macPageBackground", "sheetBackground" ...), in a fixed order.
struct NamedColor {
    QString name;
    QString canonical;
    MacDynamicColor color;
};
[[nodiscard]] const QList<NamedColor> &allNames();
[[nodiscard]] std::optional<MacDynamicColor> byName(const QString &name);

} // namespace MacDesignTokens

// The names the views use, each an alias of one token. Note the two hover fills: the HUD's
// `MacPalette::hoverFill` is the subtle fill, while the hover-fill modifier of the pages draws the
// faint fill.
namespace MacPalette {
inline constexpr const MacDynamicColor &canvas = MacDesignTokens::pageBackground;
inline constexpr const MacDynamicColor &card = MacDesignTokens::card;
inline constexpr const MacDynamicColor &hairline = MacDesignTokens::hairline;
inline constexpr const MacDynamicColor &subtleFill = MacDesignTokens::subtleFill;
inline constexpr const MacDynamicColor &hoverFill = MacDesignTokens::subtleFill;
inline constexpr const MacDynamicColor &onPrimary = MacDesignTokens::onInk;
} // namespace MacPalette

namespace MacDesign {
inline constexpr const MacDynamicColor &pageBackground = MacDesignTokens::pageBackground;
inline constexpr const MacDynamicColor &subtleFill = MacDesignTokens::subtleFill;
} // namespace MacDesign

namespace MacTheme {
inline constexpr const MacDynamicColor &sheetBackground = MacDesignTokens::pageBackground;
inline constexpr const MacDynamicColor &cardBackground = MacDesignTokens::card;
inline constexpr const MacDynamicColor &hairlineBorder = MacDesignTokens::hairline;
inline constexpr const MacDynamicColor &inverseLabel = MacDesignTokens::onInk;
inline constexpr const MacDynamicColor &subtleFill = MacDesignTokens::subtleFill;
inline constexpr const MacDynamicColor &faintFill = MacDesignTokens::faintFill;
} // namespace MacTheme

namespace Color {
inline constexpr const MacDynamicColor &macPageBackground = MacDesignTokens::pageBackground;
inline constexpr const MacDynamicColor &macCard = MacDesignTokens::card;
inline constexpr const MacDynamicColor &macCardFill = MacDesignTokens::card;
inline constexpr const MacDynamicColor &macHairline = MacDesignTokens::hairline;
inline constexpr const MacDynamicColor &macCardBorder = MacDesignTokens::hairline;
inline constexpr const MacDynamicColor &macSubtleFill = MacDesignTokens::subtleFill;
inline constexpr const MacDynamicColor &macInk = MacDesignTokens::ink;
inline constexpr const MacDynamicColor &macOnInk = MacDesignTokens::onInk;
inline constexpr const MacDynamicColor &macInverseInk = MacDesignTokens::onInk;
} // namespace Color

// The adaptive ink of the HUD panels and the voice dialog (tint and accent colour).
inline constexpr const MacDynamicColor &inkColor = MacDesignTokens::ink;
