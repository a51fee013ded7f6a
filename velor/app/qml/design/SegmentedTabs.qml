import QtQuick
import Velor

// Segmented tabs: the titles of `items` ([{value, title}]) side by side in order; the item whose
// value equals `selection` is marked, and picking an item writes its value into `selection`.
// A tab list to assistive technology, each item a page tab with its one action, Press; Tab stops
// at every item, Space, Return and Enter pick the focused one, and the arrow keys move between
// them.
Rectangle {
    id: tabs
    property var items: []
    property var selection
    signal picked(var value)

    function pick(value) {
        tabs.selection = value
        tabs.picked(value)
    }

    implicitWidth: row.implicitWidth + 4
    implicitHeight: 30
    radius: height / 2
    color: VelorPalette.subtleFill
    Accessible.role: Accessible.PageTabList

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 0
        Repeater {
            id: repeater
            model: tabs.items
            delegate: Rectangle {
                id: tab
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
                activeFocusOnTab: true
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.title
                Accessible.selectable: true
                Accessible.selected: selected
                // A page tab has no press of its own: this one is its only action.
                Accessible.onPressAction: tabs.pick(modelData.value)
                Keys.onSpacePressed: event => { tabs.pick(modelData.value); event.accepted = true }
                Keys.onReturnPressed: event => { tabs.pick(modelData.value); event.accepted = true }
                Keys.onEnterPressed: event => { tabs.pick(modelData.value); event.accepted = true }
                Keys.onLeftPressed: event => { tab.moveFocus(-1); event.accepted = true }
                Keys.onRightPressed: event => { tab.moveFocus(1); event.accepted = true }
                function moveFocus(step) {
                    const next = repeater.itemAt(index + step)
                    if (next)
                        next.forceActiveFocus(Qt.TabFocusReason)
                }
                Text {
                    id: title
                    anchors.centerIn: parent
                    text: modelData.title
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: parent.selected ? Font.DemiBold : Font.Normal
                    color: parent.selected ? VelorPalette.primaryText : VelorPalette.secondaryText
                }
                TapHandler { onTapped: tabs.pick(modelData.value) }
                VelorPointingHand {}
                FocusRing { radius: tab.radius + 2; shown: tab.activeFocus }
            }
        }
    }
}
