import QtQuick
import Velor

// A label that always shows both its symbol and its title.
Row {
    property string title
    property string systemImage
    property color color: VelorPalette.primaryText
    spacing: 8
    VelorSymbol { symbol: parent.systemImage; size: 14; color: parent.color; anchors.verticalCenter: parent.verticalCenter }
    Text {
        text: parent.title
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: parent.color
        anchors.verticalCenter: parent.verticalCenter
    }
}
