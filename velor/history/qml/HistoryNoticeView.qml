import QtQuick
import Velor

// The page's transient notice: a check mark and the message in a capsule of the card colour at
// 95 %, outlined by the hairline at 80 %, with a shadow; one line, as wide as the message.
Item {
    id: notice
    property string message

    implicitWidth: capsule.width
    implicitHeight: capsule.height + 4

    Rectangle {
        x: capsule.x; y: capsule.y + 4
        width: capsule.width; height: capsule.height
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.18)
        opacity: 0.5
    }
    Rectangle {
        id: capsule
        width: label.implicitWidth + 32
        height: label.implicitHeight + 18
        radius: height / 2
        color: Qt.rgba(VelorPalette.card.r, VelorPalette.card.g, VelorPalette.card.b, 0.95)
        border.width: 1
        border.color: Qt.rgba(VelorPalette.macHairline.r, VelorPalette.macHairline.g, VelorPalette.macHairline.b, 0.8 * VelorPalette.macHairline.a)
        TitleAndIconLabel {
            id: label
            objectName: "noticeLabel"
            anchors.centerIn: parent
            title: notice.message
            systemImage: "checkmark.circle"
            color: VelorPalette.primaryText
        }
    }
}
