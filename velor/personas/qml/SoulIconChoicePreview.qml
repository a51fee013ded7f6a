import QtQuick
import Velor

// A persona's icon tile from a stored icon value ("sf:<name>" or an emoji): the symbol (secondary,
// 17 px) or the emoji (a glyph some 16 px high, as a title-3 emoji shows, in the colour emoji font)
// centred on a rounded square of the subtle fill, 34 × 34 (drawn to scale in another size). An
// unknown symbol or no value draws the theatre masks.
Item {
    id: tile
    property string value
    readonly property var glyph: SoulsBridge.glyph(value)
    readonly property real edge: Math.min(width, height)
    readonly property real unit: edge / 34

    implicitWidth: 34
    implicitHeight: 34
    // Not read by a screen reader; the tile itself carries no Accessible: with its `value` it would
    // send the bridge value changes of an item that has none, which it warns of.

    Rectangle {
        anchors.centerIn: parent
        width: tile.edge
        height: tile.edge
        radius: 10 * tile.unit
        color: VelorPalette.macSubtleFill
    }
    VelorSymbol {
        objectName: "tileSymbol"
        anchors.centerIn: parent
        visible: tile.glyph.kind === "symbol"
        symbol: visible ? tile.glyph.text : ""
        size: 17 * tile.unit
        color: VelorPalette.secondaryText
    }
    Text {
        objectName: "tileEmoji"
        anchors.centerIn: parent
        visible: tile.glyph.kind === "emoji"
        text: visible ? tile.glyph.text : ""
        textFormat: Text.PlainText
        Accessible.ignored: true
        font.family: "Noto Color Emoji"
        // The colour emoji face draws its pictures at about 0.8 of the font's size.
        font.pixelSize: 20 * tile.unit
    }
}
