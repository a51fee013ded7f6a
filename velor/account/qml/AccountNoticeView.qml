import QtQuick
import Velor

// The account pages' floating confirmation: a check mark and the message (as given) in the callout
// font, medium, in a capsule of a translucent fill outlined by the card border at 80 %, with a soft
// shadow 4 px down. The page that shows it places, times and animates it.
Item {
    id: notice
    property string message

    implicitWidth: capsule.width
    implicitHeight: capsule.height

    // The shadow (black at 18 %, radius 14, 4 down), drawn as a few widening capsules.
    Repeater {
        model: 4
        Rectangle {
            required property int index
            readonly property real spread: 3.5 * (index + 1)
            x: -spread; y: 4 - spread
            width: capsule.width + 2 * spread
            height: capsule.height + 2 * spread
            radius: height / 2
            color: "black"
            opacity: 0.18 / 4
        }
    }
    Rectangle {
        id: capsule
        width: label.implicitWidth + 32
        height: label.implicitHeight + 18
        radius: height / 2
        // The regular material: the card colour, translucent.
        color: Qt.rgba(VelorPalette.macCard.r, VelorPalette.macCard.g, VelorPalette.macCard.b, 0.86)
        border.width: 1
        border.color: Qt.rgba(VelorPalette.macCardBorder.r, VelorPalette.macCardBorder.g, VelorPalette.macCardBorder.b,
                              0.8 * VelorPalette.macCardBorder.a)
        Row {
            id: label
            objectName: "noticeLabel"
            anchors.centerIn: parent
            spacing: 6
            VelorSymbol {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "checkmark.circle"
                size: 13
                color: VelorPalette.primaryText
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: notice.message
                textFormat: Text.PlainText
                font.pixelSize: VelorPalette.calloutSize
                font.weight: Font.Medium
                color: VelorPalette.primaryText
            }
        }
    }
}
