import QtQuick
import Velor

// One variant to choose: its number in a badge, its label and at most two lines of its text.
Item {
    id: row
    property int index: 0
    property string label
    property string text
    signal chosen()

    implicitHeight: Math.max(72, column.implicitHeight + 28)
    height: implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: label + " " + text
    function accessiblePressAction() { row.chosen() }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: hover.hovered ? Qt.rgba(VelorPalette.primaryText.r, VelorPalette.primaryText.g, VelorPalette.primaryText.b, 0.08)
                             : VelorPalette.card
        border.width: 1
        border.color: Qt.rgba(VelorPalette.hairline.r, VelorPalette.hairline.g, VelorPalette.hairline.b,
                              VelorPalette.hairline.a * (hover.hovered ? 1.0 : 0.65))
    }

    Row {
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12
        Rectangle {
            width: 24
            height: 24
            radius: 12
            color: VelorPalette.hoverFill
            Text {
                anchors.centerIn: parent
                text: String(row.index + 1)
                font.pixelSize: VelorPalette.captionSize + 1
                font.weight: Font.DemiBold
                color: VelorPalette.secondaryText
            }
        }
        Column {
            id: column
            width: parent.width - 36
            spacing: 5
            Text {
                width: parent.width
                text: row.label
                font.pixelSize: VelorPalette.captionSize + 1
                font.weight: Font.Medium
                color: VelorPalette.secondaryText
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            Text {
                objectName: "variantText"
                width: parent.width
                text: row.text
                font.pixelSize: 13
                color: VelorPalette.primaryText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: row.chosen() }
    VelorPointingHand {}
    InstantTooltip { text: L10n.format("使用这条回答") }
}
