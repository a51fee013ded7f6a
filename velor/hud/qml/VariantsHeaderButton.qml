import QtQuick
import Velor

// The variants card's refresh and cancel buttons: the symbol at 13 px in a 30 × 30 filled circle.
Item {
    id: button
    property string symbol
    property color symbolColor: VelorPalette.primaryText
    property string help
    signal activated()

    implicitWidth: 30
    implicitHeight: 30
    Accessible.role: Accessible.Button
    Accessible.name: help
    function accessiblePressAction() { button.activated() }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: VelorPalette.hoverFill
    }
    HUDSymbol {
        anchors.centerIn: parent
        symbol: button.symbol
        size: 13
        color: button.symbolColor
    }
    TapHandler { onTapped: button.activated() }
    VelorPointingHand {}
    InstantTooltip { text: button.help; edge: "bottom" }
}
