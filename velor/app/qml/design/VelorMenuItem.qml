import QtQuick
import QtQuick.Controls.Basic
import Velor

// A menu entry shown with its title and its symbol. `destructive` draws it in the destructive
// colour; `divider` draws a rule above it (a divider that belongs to the entry).
MenuItem {
    id: item
    property string systemImage
    property bool destructive: false
    property bool divider: false

    topPadding: divider ? 13 : 6
    implicitHeight: divider ? 40 : 30
    contentItem: TitleAndIconLabel {
        title: item.text
        systemImage: item.systemImage
        color: item.destructive ? VelorPalette.destructive : VelorPalette.primaryText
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
