import QtQuick
import Velor

// One label of an insights-sheet button: a symbol and a text, hidden from sight and from
// accessibility while not shown.
Row {
    id: label
    property string text
    property string symbol
    property bool shown: true
    property bool compact: false
    readonly property real fullWidth: icon.implicitWidth + spacing + title.implicitWidth

    spacing: 5
    opacity: shown ? 1 : 0
    Accessible.ignored: !shown
    VelorSymbol {
        id: icon
        symbol: label.symbol
        size: 13
        color: VelorPalette.primaryText
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        id: title
        visible: !label.compact
        text: label.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: VelorPalette.primaryText
        anchors.verticalCenter: parent.verticalCenter
    }
}
