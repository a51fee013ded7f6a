import QtQuick
import Velor

// A notice on the capsule: the message, never cut, and at most one action button.
Item {
    id: notice
    property string message
    property var actionTitle: null
    readonly property bool hasAction: actionTitle !== null && actionTitle !== undefined
    signal action()

    implicitWidth: 14 + label.implicitWidth + (hasAction ? 12 + button.width + 4 : 14)
    implicitHeight: 36

    Text {
        id: label
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        text: notice.message
        // Notices carry texts from outside too (an update's version from the feed).
        textFormat: Text.PlainText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: Qt.rgba(1, 1, 1, 0.86)
        font.family: Qt.application.font.family
        font.pixelSize: 14
        font.weight: Font.DemiBold
        maximumLineCount: 1
    }
    Rectangle {
        id: button
        objectName: "noticeAction"
        visible: notice.hasAction
        x: label.x + label.implicitWidth + 12
        anchors.verticalCenter: parent.verticalCenter
        width: buttonLabel.implicitWidth + 24
        height: 28
        radius: 14
        color: Qt.rgba(1, 1, 1, 0.15)
        Accessible.role: Accessible.Button
        Accessible.name: buttonLabel.text
        Accessible.ignored: !visible
        Text {
            id: buttonLabel
            anchors.centerIn: parent
            text: notice.hasAction ? notice.actionTitle : ""
            color: "white"
            font.family: Qt.application.font.family
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        TapHandler { onTapped: notice.action() }
        VelorPointingHand {}
    }
}
