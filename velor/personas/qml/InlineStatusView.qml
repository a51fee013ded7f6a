import QtQuick
import QtQuick.Controls.Basic
import Velor

// A one-line progress strip (the text already translated) above the skill lists while a change
// is sent.
Rectangle {
    property string text

    objectName: "inlineStatus"
    width: parent ? parent.width : implicitWidth
    implicitHeight: row.implicitHeight + 24
    radius: 14
    color: VelorPalette.subtleFill
    Row {
        id: row
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        BusyIndicator { width: 14; height: 14; running: true; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.parent.text
            textFormat: Text.PlainText
            color: VelorPalette.secondaryText
            font.pixelSize: 13
        }
    }
}
