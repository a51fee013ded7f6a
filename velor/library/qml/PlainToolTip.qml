import QtQuick
import QtQuick.Controls.Basic
import Velor

// A tooltip over its parent after the usual delay, its text drawn as plain text: the library's
// tooltips carry item data (a word, a title), which may hold markup.
ToolTip {
    id: tip
    delay: 600
    padding: 6
    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: VelorPalette.primaryText
    }
    background: Rectangle {
        radius: 5
        color: VelorPalette.card
        border.width: 1
        border.color: VelorPalette.hairline
    }
}
