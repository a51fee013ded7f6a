import QtQuick
import Velor

// The day title pill that stays at the top while its day's rows scroll under it: the label in a
// capsule of the card colour at 85 % (the platform has no backdrop blur), a faint outline and a
// soft shadow, at the leading edge. It stands on a band of the page's colour across the full
// width: the rows go under the band as a whole, never half under the pill with their first words
// cut.
Item {
    id: header
    property string label

    implicitHeight: pill.height + 8 + 2
    implicitWidth: pill.width + 2

    Rectangle {
        objectName: "dayTitleBand"
        anchors.fill: parent
        color: VelorPalette.macPageBackground
    }

    Rectangle {
        // the shadow: black at 6 %, 2 px down
        x: pill.x; y: pill.y + 2
        width: pill.width; height: pill.height
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.06)
    }
    Rectangle {
        id: pill
        x: 2; y: 8
        Accessible.role: Accessible.Heading
        Accessible.name: header.label
        width: text.implicitWidth + 24
        height: text.implicitHeight + 14
        radius: height / 2
        color: Qt.rgba(VelorPalette.card.r, VelorPalette.card.g, VelorPalette.card.b, 0.85)
        border.width: 0.5
        border.color: Qt.rgba(VelorPalette.primaryText.r, VelorPalette.primaryText.g, VelorPalette.primaryText.b, 0.08)
        Text {
            id: text
            objectName: "dayTitle"
            anchors.centerIn: parent
            text: header.label
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: VelorPalette.primaryText
        }
    }
}
