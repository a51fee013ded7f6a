import QtQuick
import Velor

// A placeholder card (at least 280 px high, growing with its text): a symbol, a title and a
// centred subtitle. The texts come looked up already.
Item {
    id: empty
    property string systemImage
    property string title
    property string subtitle

    implicitHeight: Math.max(280, column.implicitHeight + 48)
    CardBackground { anchors.fill: parent; cornerRadius: 22 }
    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
        spacing: 12
        VelorSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: empty.systemImage
            size: 30
            color: VelorPalette.secondaryText
        }
        Text {
            objectName: "emptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: empty.title
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.headlineSize
            font.weight: Font.Bold
            color: VelorPalette.primaryText
        }
        Text {
            objectName: "emptySubtitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty.subtitle
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: VelorPalette.secondaryText
        }
    }
}
