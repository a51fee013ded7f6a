import QtQuick
import QtQuick.Controls.Basic
import Velor

// The bar over a library list in selection mode, full width and at least 44 px tall: the
// toggle-all button with the selected count, "删除" (destructive, enabled only while something is
// selected) and, at the far end, "完成".
Item {
    id: bar
    property string countText
    property bool allSelected: false
    property bool canDelete: false
    signal toggleAll()
    signal deleteRequested()
    signal done()

    implicitHeight: Math.max(44, toggle.implicitHeight, deleteButton.implicitHeight)

    Row {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        PlainButton {
            id: toggle
            objectName: "toggleAllButton"
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: toggleLabel.implicitWidth
            implicitHeight: Math.max(28, toggleLabel.implicitHeight)
            hoverEnabled: true
            Accessible.name: L10n.format("全选")
            Accessible.description: bar.countText
            background: null
            contentItem: Item {
                Row {
                    id: toggleLabel
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    VelorSymbol {
                        objectName: "toggleAllSymbol"
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: bar.allSelected ? "checkmark.square.fill" : "minus.square.fill"
                        size: 16
                        color: VelorPalette.secondaryText
                    }
                    Text {
                        objectName: "selectionCount"
                        anchors.verticalCenter: parent.verticalCenter
                        text: bar.countText
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        color: VelorPalette.secondaryText
                    }
                }
            }
            onClicked: bar.toggleAll()
            VelorPointingHand {}
            InstantTooltip { text: L10n.format("全选"); edge: "bottom" }
        }

        CapsuleButton {
            id: deleteButton
            objectName: "deleteSelectedButton"
            anchors.verticalCenter: parent.verticalCenter
            destructive: true
            symbol: "trash"
            text: L10n.format("删除")
            enabled: bar.canDelete
            onClicked: bar.deleteRequested()
        }
    }

    CapsuleButton {
        objectName: "selectionDoneButton"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: L10n.format("完成")
        onClicked: bar.done()
    }
}
