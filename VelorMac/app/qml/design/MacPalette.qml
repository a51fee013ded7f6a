pragma Singleton
import QtQuick
import Velor

// The design system's colours and fonts for every view, resolved for the current appearance
// (the desktop's colour scheme unless the user picked one). Canonical tokens first, then every
// other name the views use for the same colours. Same values as MacPalette.h.
QtObject {
    readonly property bool dark: MacDesignBridge.dark
    function resolve(name) { return MacDesignBridge.color(name, dark) }

    // Canonical tokens.
    readonly property color pageBackground: resolve("pageBackground")
    readonly property color card: resolve("card")
    readonly property color hairline: resolve("hairline")
    readonly property color subtleFill: resolve("subtleFill")
    readonly property color faintFill: resolve("faintFill")
    readonly property color ink: resolve("ink")
    readonly property color onInk: resolve("onInk")
    readonly property color windowBackground: resolve("windowBackground")
    readonly property color contentBorder: resolve("contentBorder")

    // Other names of the same colours. hoverFill is the HUD's (the subtle fill); the hover fill
    // of page rows (MacHoverFill) is faintFill.
    readonly property color canvas: pageBackground
    readonly property color macPageBackground: pageBackground
    readonly property color sheetBackground: pageBackground
    readonly property color contentSurface: pageBackground
    readonly property color macCard: card
    readonly property color macCardFill: card
    readonly property color cardBackground: card
    readonly property color macHairline: hairline
    readonly property color macCardBorder: hairline
    readonly property color hairlineBorder: hairline
    readonly property color cardBorder: hairline
    readonly property color hoverFill: subtleFill
    readonly property color macSubtleFill: subtleFill
    readonly property color quietFill: subtleFill
    readonly property color inkColor: ink
    readonly property color macInk: ink
    readonly property color contrastFill: ink
    readonly property color onPrimary: onInk
    readonly property color macOnInk: onInk
    readonly property color macInverseInk: onInk
    readonly property color inverseLabel: onInk
    readonly property color contrastText: onInk

    // Text styles.
    readonly property color primaryText: ink
    readonly property color secondaryText: dark ? Qt.rgba(1, 1, 1, 0.6) : Qt.rgba(0, 0, 0, 0.55)
    readonly property color tertiaryText: dark ? Qt.rgba(1, 1, 1, 0.35) : Qt.rgba(0, 0, 0, 0.3)
    readonly property color destructive: dark ? "#FF6961" : "#D70015"

    // "VelorDisplay-Regular", or the system serif face when it cannot be loaded.
    readonly property string displayFontFamily: MacDesignBridge.displayFontFamily
}
