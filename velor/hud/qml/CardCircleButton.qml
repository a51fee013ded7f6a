import QtQuick
import Velor

// A card's round header button: the symbol at 14 px, medium, in a 34 × 34 circle that is always
// filled and takes the clicks.
Item {
    id: button
    property string symbol
    property string help
    property string accessibleName
    signal activated()

    implicitWidth: 34
    implicitHeight: 34
    Accessible.role: Accessible.Button
    Accessible.name: accessibleName
    function accessiblePressAction() { button.activated() }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: VelorPalette.hoverFill
    }
    HUDSymbol {
        anchors.centerIn: parent
        symbol: button.symbol
        size: 14
        color: VelorPalette.primaryText
    }
    TapHandler { onTapped: button.activated() }
    VelorPointingHand {}
    InstantTooltip { text: button.help; edge: "bottom" }
}
