import QtQuick
import Velor

// An error line above the list, in orange on the subtle fill; the text is shown as given.
Rectangle {
    property string text
    implicitHeight: label.implicitHeight + 24
    radius: 14
    color: VelorPalette.subtleFill
    Row {
        id: label
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 24
        spacing: 8
        VelorSymbol { symbol: "exclamationmark.circle"; size: 14; color: VelorPalette.warningText; anchors.verticalCenter: parent.verticalCenter }
        Text {
            objectName: "inlineMessageText"
            width: parent.width - 22
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.Wrap
            text: parent.parent.text
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.calloutSize
            color: VelorPalette.warningText
        }
    }
}
