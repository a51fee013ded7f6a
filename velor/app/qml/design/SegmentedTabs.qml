import QtQuick
import Velor

// Segmented tabs: the titles of `items` ([{value, title}]) side by side in order; the item whose
// value equals `selection` is marked, and picking an item writes its value into `selection`.
Rectangle {
    id: tabs
    property var items: []
    property var selection
    signal picked(var value)

    implicitWidth: row.implicitWidth + 4
    implicitHeight: 30
    radius: height / 2
    color: VelorPalette.subtleFill

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 0
        Repeater {
            model: tabs.items
            delegate: Rectangle {
                required property var modelData
                required property int index
                readonly property bool selected: modelData.value === tabs.selection
                objectName: "tab" + index
                width: title.implicitWidth + 24
                height: tabs.height - 4
                radius: height / 2
                color: selected ? VelorPalette.card : "transparent"
                border.color: selected ? VelorPalette.hairline : "transparent"
                border.width: selected ? 1 : 0
                Text {
                    id: title
                    anchors.centerIn: parent
                    text: modelData.title
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: parent.selected ? Font.DemiBold : Font.Normal
                    color: parent.selected ? VelorPalette.primaryText : VelorPalette.secondaryText
                }
                TapHandler {
                    onTapped: {
                        tabs.selection = modelData.value
                        tabs.picked(modelData.value)
                    }
                }
                VelorPointingHand {}
            }
        }
    }
}
