import QtQuick
import QtQuick.Controls.Basic
import Velor

// A record's selection mark, 18 × 24 px: a check in a circle in the accent colour when selected,
// an empty circle in the secondary colour otherwise; help text and accessible name "选择".
PlainButton {
    id: mark
    property bool isSelected: false
    // The row's entry, which a screen reader hears after the button's name.
    property string entryName

    implicitWidth: 18
    implicitHeight: 24
    ringRadius: 11
    hoverEnabled: true
    Accessible.name: L10n.format("选择")
    Accessible.description: entryName
    Accessible.checkable: true
    Accessible.checked: isSelected
    background: null
    contentItem: Item {
        VelorSymbol {
            objectName: "markSymbol"
            anchors.centerIn: parent
            symbol: mark.isSelected ? "checkmark.circle.fill" : "circle"
            size: 18
            color: mark.isSelected ? VelorPalette.accent : VelorPalette.secondaryText
        }
    }
    VelorPointingHand {}
    InstantTooltip { text: L10n.format("选择"); edge: "bottom" }
}
