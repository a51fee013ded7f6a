import QtQuick
import Velor

// One row of the permission page: the permission's symbol and name, then "已开启" while it is
// granted or its request button while it is not.
Rectangle {
    id: row
    property string icon
    property string title
    property string requestTitle
    property bool granted: false
    signal request()

    implicitHeight: 24 + Math.max(32, requestButton.implicitHeight)
    radius: 12
    color: VelorPalette.macCardFill
    border.width: 1
    border.color: VelorPalette.macHairline

    Item {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        VelorSymbol { anchors.centerIn: parent; symbol: row.icon; size: 17; color: VelorPalette.accent }
    }
    Text {
        anchors.left: parent.left
        anchors.leftMargin: 12 + 24 + 14
        anchors.verticalCenter: parent.verticalCenter
        text: row.title
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        color: VelorPalette.primaryText
    }
    Row {
        objectName: "grantedLabel"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: row.granted
        spacing: 4
        VelorSymbol { anchors.verticalCenter: parent.verticalCenter; symbol: "checkmark.circle.fill"; size: 14; color: "#34C759" }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.format("已开启")
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.calloutSize
            color: "#34C759"
        }
    }
    OnboardingButton {
        id: requestButton
        objectName: "requestButton"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        visible: !row.granted
        prominent: false
        labelWidth: requestLabel.implicitWidth
        implicitHeight: 26
        text: row.requestTitle
        onClicked: row.request()
        Text { id: requestLabel; visible: false; text: row.requestTitle; font.pixelSize: 14; font.weight: Font.Medium }
    }
}
