import QtQuick
import Velor

// The title of a dashboard card: its symbol and its name, small, semibold, secondary.
Row {
    property string text
    property string symbol
    spacing: 5
    VelorSymbol {
        anchors.verticalCenter: parent.verticalCenter
        symbol: parent.symbol
        size: 12
        color: VelorPalette.secondaryText
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: parent.text
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: VelorPalette.secondaryText
    }
}
