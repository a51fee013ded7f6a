import QtQuick
import QtQuick.Controls.Basic
import Velor

// One clipboard record in full, as a 600 × 560 sheet: the title "剪贴板" with the copy button and
// "完成" (also Escape), then the whole text, selectable, in a rounded text area.
Sheet {
    id: sheet
    property string text
    signal copyRequested()
    signal closeRequested()

    sheetWidth: 600
    sheetHeight: 560
    background: Rectangle { radius: 12; color: VelorPalette.contentSurface; border.color: VelorPalette.hairline }

    contentItem: FocusScope {
        focus: true
        Keys.onEscapePressed: sheet.closeRequested()
        Shortcut { sequence: "Escape"; enabled: sheet.visible; onActivated: sheet.closeRequested() }

        Item {
            id: header
            width: parent.width
            height: Math.max(title.implicitHeight, done.implicitHeight) + 44
            Text {
                id: title
                objectName: "detailTitle"
                x: 22
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("剪贴板")
                font.pixelSize: 17
                font.weight: Font.Bold
                color: VelorPalette.primaryText
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 22
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                PlainButton {
                    id: copyButton
                    objectName: "detailCopyButton"
                    ringRadius: 16
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 28
                    implicitHeight: 28
                    Accessible.name: L10n.format("复制")
                    background: null
                    contentItem: RowActionIcon { symbol: "square.on.square"; symbolColor: VelorPalette.secondaryText }
                    onClicked: sheet.copyRequested()
                    VelorPointingHand {}
                    InstantTooltip { text: L10n.format("复制"); edge: "bottom" }
                }
                CapsuleButton {
                    id: done
                    objectName: "detailDoneButton"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("完成")
                    onClicked: sheet.closeRequested()
                }
            }
        }
        Rectangle {
            id: divider
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: VelorPalette.hairline
        }

        Rectangle {
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 24
            radius: 10
            color: VelorPalette.card
            border.width: 1
            border.color: Qt.rgba(VelorPalette.primaryText.r, VelorPalette.primaryText.g, VelorPalette.primaryText.b, 0.12)

            VelorScrollView {
                id: scroll
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                TextEdit {
                    objectName: "detailText"
                    width: scroll.availableWidth
                    padding: 10
                    text: sheet.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 13
                    color: VelorPalette.primaryText
                    selectionColor: VelorPalette.accent
                }
            }
        }
    }
}
