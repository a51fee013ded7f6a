#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// Light or dark: which of a dynamic colour's two values is drawn.
enum class VelorAppearance { light, dark };

// One sRGB colour with its opacity, as the design tokens give it.
struct RGBA {
    int red = 0;
    int green = 0;
    int blue = 0;
    double alpha = 1.0;

    [[nodiscard]] QColor toColor() const { return QColor::fromRgbF(red / 255.0, green / 255.0, blue / 255.0, alpha); }
    friend constexpr bool operator==(const RGBA &, const RGBA &) = default;
};

// A colour that follows the appearance: the dark value in the dark appearance, the light value in
// every other case (also when nothing is known about the appearance).
struct DynamicColor {
    RGBA light;
    RGBA dark;

    [[nodiscard]] QColor resolved(VelorAppearance appearance) const
    {
        return (appearance == VelorAppearance::dark ? dark : light).toColor();
    }
    friend constexpr bool operator==(const DynamicColor &, const DynamicColor &) = default;
};

// The design system's colour tokens. Every page, sheet, HUD panel and control takes its colours
// from here (QML: the VelorPalette singleton), so that one change restyles the whole application.
namespace DesignTokens {

// Pages and sheets (the "content surface").
inline constexpr DynamicColor pageBackground{{0xFC, 0xFC, 0xFC}, {0x20, 0x20, 0x20}};
// Cards and rows.
inline constexpr DynamicColor card{{0xFF, 0xFF, 0xFF}, {0x2A, 0x2A, 0x2A}};
// 1-pt borders, rules, card outlines.
inline constexpr DynamicColor hairline{{0, 0, 0, 0.09}, {0xFF, 0xFF, 0xFF, 0.075}};
// Quiet fills: chips, keycaps, small and round icon buttons, unlit level bars.
inline constexpr DynamicColor subtleFill{{0x77, 0x77, 0x77, 0.13}, {0xA6, 0xA6, 0xA6, 0.17}};
// The fainter fill behind a hovered row or button.
inline constexpr DynamicColor faintFill{{0x77, 0x77, 0x77, 0.08}, {0xA6, 0xA6, 0xA6, 0.10}};
// Ink: tint and accent, selected outlines, lit level bars, filled primary controls.
inline constexpr DynamicColor ink{{0, 0, 0}, {0xFF, 0xFF, 0xFF}};
// Text and symbols on an ink-filled control.
inline constexpr DynamicColor onInk{{0xFF, 0xFF, 0xFF}, {0x17, 0x17, 0x17}};
// The main window behind its pages.
inline constexpr DynamicColor windowBackground{{0xF5, 0xF5, 0xF5}, {0x17, 0x17, 0x17}};
// The border between the window background and the content surface.
inline constexpr DynamicColor contentBorder{{0, 0, 0, 0.07}, {0xFF, 0xFF, 0xFF, 0.06}};
// The HUD capsule floats over any window in either appearance: a dark pill, and the ink its texts
// take at their opacities.
inline constexpr DynamicColor capsuleFill{{0, 0, 0, 0.88}, {0, 0, 0, 0.88}};
inline constexpr DynamicColor capsuleInk{{0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}};

// Every name a view may ask for: the canonical tokens above and every other name the views use
// for them ("canvas", "macPageBackground", "sheetBackground" ...), in a fixed order.
struct NamedColor {
    QString name;
    QString canonical;
    DynamicColor color;
};
[[nodiscard]] const QList<NamedColor> &allNames();
[[nodiscard]] std::optional<DynamicColor> byName(const QString &name);

} // namespace DesignTokens

// The names the views use, each an alias of one token. Note the two hover fills: the HUD's
// `VelorPalette::hoverFill` is the subtle fill, while the hover-fill modifier of the pages draws the
// faint fill.
namespace VelorPalette {
inline constexpr const DynamicColor &canvas = DesignTokens::pageBackground;
inline constexpr const DynamicColor &card = DesignTokens::card;
inline constexpr const DynamicColor &hairline = DesignTokens::hairline;
inline constexpr const DynamicColor &subtleFill = DesignTokens::subtleFill;
inline constexpr const DynamicColor &hoverFill = DesignTokens::subtleFill;
inline constexpr const DynamicColor &onPrimary = DesignTokens::onInk;
} // namespace VelorPalette

namespace VelorDesign {
inline constexpr const DynamicColor &pageBackground = DesignTokens::pageBackground;
inline constexpr const DynamicColor &subtleFill = DesignTokens::subtleFill;
} // namespace VelorDesign

namespace Theme {
inline constexpr const DynamicColor &sheetBackground = DesignTokens::pageBackground;
inline constexpr const DynamicColor &cardBackground = DesignTokens::card;
inline constexpr const DynamicColor &hairlineBorder = DesignTokens::hairline;
inline constexpr const DynamicColor &inverseLabel = DesignTokens::onInk;
inline constexpr const DynamicColor &subtleFill = DesignTokens::subtleFill;
inline constexpr const DynamicColor &faintFill = DesignTokens::faintFill;
} // namespace Theme

namespace Color {
inline constexpr const DynamicColor &macPageBackground = DesignTokens::pageBackground;
inline constexpr const DynamicColor &macCard = DesignTokens::card;
inline constexpr const DynamicColor &macCardFill = DesignTokens::card;
inline constexpr const DynamicColor &macHairline = DesignTokens::hairline;
inline constexpr const DynamicColor &macCardBorder = DesignTokens::hairline;
inline constexpr const DynamicColor &macSubtleFill = DesignTokens::subtleFill;
inline constexpr const DynamicColor &macInk = DesignTokens::ink;
inline constexpr const DynamicColor &macOnInk = DesignTokens::onInk;
inline constexpr const DynamicColor &macInverseInk = DesignTokens::onInk;
} // namespace Color

// The adaptive ink of the HUD panels and the voice dialog (tint and accent colour).
inline constexpr const DynamicColor &inkColor = DesignTokens::ink;
