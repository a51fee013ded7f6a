import QtQuick
import QtQuick.Controls.Basic
import Velor

// A menu entry shown with its title and its symbol, in the appearance's colours: `destructive`
// draws it in the destructive colour, a switched-off entry in the tertiary one; `divider` draws a
// rule above it (a divider that belongs to the entry). A checked entry carries a check mark and
// the entry of a submenu a chevron, both at its trailing edge in the entry's colour (the plain
// control's own marks keep the light appearance's ink).
MenuItem {
    id: item
    property string systemImage
    property bool destructive: false
    property bool divider: false
    readonly property color ink: !enabled ? VelorPalette.tertiaryText
                                          : destructive ? VelorPalette.destructive : VelorPalette.primaryText
    readonly property bool hasTrailingMark: subMenu !== null || checkable

    topPadding: divider ? 13 : 6
    rightPadding: hasTrailingMark ? 30 : 8
    implicitHeight: divider ? 40 : 30
    contentItem: TitleAndIconLabel {
        objectName: "menuItemLabel"
        title: item.text
        systemImage: item.systemImage
        color: item.ink
    }
    indicator: VelorSymbol {
        x: item.width - width - 10
        y: item.topPadding + (item.availableHeight - height) / 2
        visible: item.checkable && item.checked
        symbol: "checkmark"
        size: 12
        color: item.ink
    }
    arrow: VelorSymbol {
        x: item.width - width - 10
        y: item.topPadding + (item.availableHeight - height) / 2
        visible: item.subMenu !== null
        symbol: "chevron.right"
        size: 11
        color: item.ink
    }
    background: Item {
        Rectangle {
            visible: item.divider
            x: 8; width: parent.width - 16; y: 4; height: 1
            color: VelorPalette.hairline
        }
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: item.divider ? 9 : 0
            anchors.margins: 2
            radius: 5
            color: item.highlighted ? VelorPalette.subtleFill : "transparent"
        }
    }
    VelorPointingHand {}
}
