import QtQuick
import Velor

// An answer in the answer markdown dialect, one row per block in a leading-aligned column; the
// text of every row can be selected. The text is read as complete (not streaming).
Column {
    id: root

    property string markdown
    property real fontSize: 13
    property int weight: Font.Normal
    property real lineSpacing: 3
    property color color: VelorPalette.primaryText
    property color secondary: VelorPalette.secondaryText
    property color codeBackground: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.08)
    property bool selectable: true
    readonly property int blockCount: blocks.count

    spacing: 6
    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.format("回答内容")

    Repeater {
        model: AnswerBlockModel {
            id: blocks
            markdown: root.markdown
        }
        delegate: AnswerBlockRow {
            width: root.width
            view: root
        }
    }
}
