import QtQuick
import QtQuick.Controls.Basic
import Velor

// "哪里不对（可多选）" and one chip per tag offered for the record, flowing into rows: a
// selected chip is ink with the window's colour for its text, the others a subtle fill. A tap
// toggles the chip's tag in the draft.
Column {
    id: section
    // [{tag, label, selected}] in the offered order.
    property var options: []
    signal toggled(string tag)

    spacing: 10
    objectName: "tagsSection"

    Text {
        text: qsTr("哪里不对（可多选）")
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        color: VelorPalette.secondaryText
    }
    FeedbackTagFlow {
        objectName: "tagFlow"
        width: parent.width
        spacing: 8
        // One chip per place, kept while the options change: a toggle hands a new list, and chips
        // made anew would take the keyboard's focus away from the one just pressed.
        Repeater {
            model: section.options.length
            delegate: PlainButton {
                id: chip
                required property int index
                readonly property var option: section.options[index] || ({})
                objectName: "chip_" + (option.tag || "")
                ringRadius: height / 2 + 2
                text: option.label || ""
                implicitWidth: chipLabel.implicitWidth + 24
                implicitHeight: chipLabel.implicitHeight + 12
                Accessible.checkable: true
                Accessible.checked: option.selected === true
                // The capsule is the look and the hit area.
                containmentMask: QtObject {
                    function contains(point: point): bool {
                        const r = chip.height / 2
                        const cx = Math.min(Math.max(point.x, r), chip.width - r)
                        const dx = point.x - cx, dy = point.y - r
                        return dx * dx + dy * dy <= r * r
                    }
                }
                background: Rectangle {
                    radius: height / 2
                    color: chip.option.selected === true ? VelorPalette.primaryText : VelorPalette.subtleFill
                    opacity: chip.pressed ? 0.8 : 1
                }
                contentItem: Text {
                    id: chipLabel
                    text: chip.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 13
                    color: chip.option.selected === true ? VelorPalette.windowBackground : VelorPalette.primaryText
                }
                onClicked: section.toggled(option.tag)
                VelorPointingHand {}
            }
        }
    }
}
