import QtQuick
import QtQuick.Controls.Basic
import Velor

// The icon popover's content: an emoji field (no white space, two characters at most; Return
// closes when it holds one) over the grid of the 40 symbols, 8 to a row. Picking a symbol drops a
// typed emoji and closes.
Column {
    id: picker
    required property SoulEditorModel editor
    signal done()

    readonly property int columns: 8
    readonly property int cellSize: 36
    readonly property int cellSpacing: 8

    width: columns * cellSize + (columns - 1) * cellSpacing
    spacing: 12

    SignInTextField {
        id: emojiField
        objectName: "emojiField"
        width: parent.width
        placeholderText: L10n.format("填一个 emoji")
        Accessible.name: L10n.format("填一个 emoji")
        font.pixelSize: 15
        Component.onCompleted: text = picker.editor.emoji
        onTextEdited: {
            const clean = SoulsBridge.sanitizeEmoji(text, 2)
            if (clean !== text)
                text = clean
            picker.editor.emoji = clean
        }
        onAccepted: if (picker.editor.emoji.length > 0) picker.done()
        Connections {
            target: picker.editor
            function onChanged() {
                if (emojiField.text !== picker.editor.emoji)
                    emojiField.text = picker.editor.emoji
            }
        }
    }

    Grid {
        objectName: "symbolGrid"
        columns: picker.columns
        columnSpacing: picker.cellSpacing
        rowSpacing: picker.cellSpacing
        Repeater {
            model: SoulsBridge.iconItems()
            PlainButton {
                id: cell
                required property var modelData
                readonly property bool selected: (picker.editor.icon, picker.editor.emoji, picker.editor.isSelected(modelData.symbol))
                objectName: "iconCell_" + modelData.symbol
                width: picker.cellSize
                height: picker.cellSize
                focusPolicy: Qt.TabFocus
                Accessible.name: modelData.label
                Accessible.selected: selected
                Accessible.selectable: true
                containmentMask: QtObject {
                    function contains(point: point): bool {
                        const dx = point.x - cell.width / 2, dy = point.y - cell.height / 2
                        return dx * dx + dy * dy <= cell.width * cell.width / 4
                    }
                }
                background: Rectangle {
                    radius: width / 2
                    color: cell.selected ? Qt.rgba(VelorPalette.macInk.r, VelorPalette.macInk.g, VelorPalette.macInk.b, 0.18)
                                         : VelorPalette.macSubtleFill
                    border.width: cell.selected ? 2 : 0
                    border.color: VelorPalette.macInk
                }
                contentItem: Item {
                    VelorSymbol {
                        anchors.centerIn: parent
                        symbol: cell.modelData.symbol
                        size: 15
                        color: cell.selected ? VelorPalette.macInk : VelorPalette.secondaryText
                    }
                }
                onClicked: {
                    picker.editor.selectIcon(modelData.symbol)
                    picker.done()
                }
                VelorPointingHand {}
            }
        }
    }
}
