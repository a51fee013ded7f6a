import QtQuick
import Velor

// One language of the list: a tick that keeps its place, the localised name, a hover fill.
Item {
    id: row
    property string code
    property string name
    property bool isSelected: false
    signal tapped()

    objectName: "languageRow-" + code
    height: 30

    Accessible.role: Accessible.ListItem
    Accessible.name: label.text
    Accessible.selected: isSelected

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        radius: 8
        color: hover.hovered ? Qt.rgba(1, 1, 1, 0.14) : "transparent"

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Item {
                width: 14
                height: 14
                anchors.verticalCenter: parent.verticalCenter
                HUDSymbol {
                    objectName: "tick"
                    anchors.centerIn: parent
                    symbol: "checkmark"
                    size: 11
                    color: "white"
                    opacity: row.isSelected ? 1 : 0
                }
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 14 - 8
                text: L10n.format(row.name)
                color: row.isSelected ? "white" : Qt.rgba(1, 1, 1, 0.86)
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Qt.application.font.family
                font.pixelSize: 13
                font.weight: row.isSelected ? Font.DemiBold : Font.Normal
            }
        }
    }

    HoverHandler { id: hover }
    TapHandler { onTapped: row.tapped() }
    VelorPointingHand {}
}
