import QtQuick
import Velor

// One row of the permission page: the need's symbol and name, under the name what this desktop
// has of it (`detail`; empty: no line), then at the trailing edge `readyText` ("已开启") while it
// is there, or the row's request button while it is not and the page can do something about it
// (`canRequest`). Read out as one group named by the need and its state, described by the detail,
// holding the button.
Rectangle {
    id: row
    property string icon
    property string title
    property string detail
    property string readyText
    property string requestTitle
    property bool granted: false
    property bool canRequest: false
    signal request()

    implicitHeight: 24 + Math.max(32, texts.implicitHeight, requestButton.visible ? requestButton.implicitHeight : 0)
    radius: 12
    color: VelorPalette.macCardFill
    border.width: 1
    border.color: VelorPalette.macHairline

    Accessible.role: Accessible.Grouping
    Accessible.name: row.granted ? L10n.format("{0}，{1}", [row.title, row.readyText]) : row.title
    Accessible.description: row.detail

    Item {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        VelorSymbol { anchors.centerIn: parent; symbol: row.icon; size: 17; color: VelorPalette.accent }
    }
    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 12 + 24 + 14
        anchors.right: status.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 14
            font.weight: Font.Medium
            color: VelorPalette.primaryText
        }
        Text {
            objectName: "detailLabel"
            visible: text.length > 0
            width: parent.width
            text: row.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: VelorPalette.secondaryText
        }
    }
    Item {
        id: status
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: row.granted ? grantedLabel.implicitWidth : (requestButton.visible ? requestButton.implicitWidth : 0)
        height: Math.max(grantedLabel.implicitHeight, requestButton.implicitHeight)
        Row {
            id: grantedLabel
            objectName: "grantedLabel"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: row.granted
            spacing: 4
            VelorSymbol { anchors.verticalCenter: parent.verticalCenter; symbol: "checkmark.circle.fill"; size: 14; color: "#34C759" }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: row.readyText
                textFormat: Text.PlainText
                font.pixelSize: VelorPalette.calloutSize
                color: "#34C759"
            }
        }
        OnboardingButton {
            id: requestButton
            objectName: "requestButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: !row.granted && row.canRequest
            prominent: false
            labelWidth: requestLabel.implicitWidth
            implicitHeight: 26
            text: row.requestTitle
            Accessible.name: row.requestTitle
            onClicked: row.request()
            Text { id: requestLabel; visible: false; text: row.requestTitle; font.pixelSize: 14; font.weight: Font.Medium }
        }
    }
}
