import QtQuick
import QtQuick.Controls.Basic
import Velor

// One clipboard record in full, as a 600 × 560 sheet: the title "剪贴板" with the copy button and
// "完成" (also Escape), then the whole text, selectable, in a rounded text area.
MacSheet {
    id: sheet
    property string text
    signal copyRequested()
    signal closeRequested()

    sheetWidth: 600
    sheetHeight: 560
    background: Rectangle { radius: 12; color: MacPalette.contentSurface; border.color: MacPalette.hairline }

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
                color: MacPalette.primaryText
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 22
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                AbstractButton {
                    id: copyButton
                    objectName: "detailCopyButton"
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 28
                    implicitHeight: 28
                    Accessible.name: L10n.format("复制")
                    background: null
                    contentItem: MacRowActionIcon { symbol: "square.on.square"; symbolColor: MacPalette.secondaryText }
                    onClicked: sheet.copyRequested()
                    MacPointingHand {}
                    MacInstantTooltip { text: L10n.format("复制"); edge: "bottom" }
                }
                MacCapsuleButton {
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
            color: MacPalette.hairline
        }

        Rectangle {
            anchors.top: divider.bottom
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 24
            radius: 10
            color: MacPalette.card
            border.width: 1
            border.color: Qt.rgba(MacPalette.primaryText.r, MacPalette.primaryText.g, MacPalette.primaryText.b, 0.12)

            MacScrollView {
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
                    color: MacPalette.primaryText
                    selectionColor: MacPalette.accent
                }
            }
        }
    }
}
