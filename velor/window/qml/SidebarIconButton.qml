import QtQuick
import Velor

// A round tool button of the sidebar: the symbol at 15 px, primary and on a 32-px quiet circle
// while its item is the selection, secondary otherwise; the item's title as its tooltip.
PlainButton {
    id: button
    property string item
    property string symbol
    property string selection
    property string tooltip: L10n.format(MainWindowBridge.titleKey(item))
    readonly property bool selected: selection === item
    signal activated()

    implicitWidth: 32
    implicitHeight: 42
    ringRadius: 16
    Accessible.name: tooltip
    onClicked: button.activated()

    Rectangle {
        anchors.centerIn: parent
        width: 32
        height: 32
        radius: 16
        color: button.selected ? VelorPalette.quietFill : "transparent"
    }
    VelorSymbol {
        anchors.centerIn: parent
        symbol: button.symbol
        size: 15
        color: button.selected ? VelorPalette.primaryText : VelorPalette.secondaryText
    }
    VelorPointingHand {}
    // Into the room above the tool row, over the empty top of the button itself.
    InstantTooltip { text: button.tooltip; edge: "top"; spacing: -3 }
}
