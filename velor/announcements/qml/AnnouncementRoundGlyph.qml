import QtQuick
import Velor

// A round corner glyph of the announcement views: a white symbol on a dim circle of `diameter`,
// centred in a `hitSize` square that takes the clicks.
PlainButton {
    id: glyph
    property string symbol
    property real diameter: 26
    property real hitSize: 40
    property string tooltip

    implicitWidth: hitSize
    implicitHeight: hitSize
    Accessible.name: tooltip

    Rectangle {
        anchors.centerIn: parent
        width: glyph.diameter
        height: glyph.diameter
        radius: glyph.diameter / 2
        color: Qt.rgba(0, 0, 0, 0.35)
        VelorSymbol {
            anchors.centerIn: parent
            symbol: glyph.symbol
            size: 11
            color: "white"
        }
    }
    VelorPointingHand {}
    InstantTooltip { text: glyph.tooltip; edge: "bottom" }
}
