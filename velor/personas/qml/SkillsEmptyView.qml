import QtQuick
import Velor

// A card with a symbol, a title and a subtitle (both already translated): the skills page signed
// out, or when the store failed.
Item {
    id: card
    property string systemImage
    property string title
    property string subtitle

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(260, column.implicitHeight + 48)
    CardBackground { anchors.fill: parent; radius: 22 }
    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        spacing: 12
        VelorSymbol { anchors.horizontalCenter: parent.horizontalCenter; symbol: card.systemImage; size: 30; color: VelorPalette.secondaryText }
        Text {
            objectName: "emptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.title
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.headlineSize
            font.weight: Font.DemiBold
            color: VelorPalette.primaryText
        }
        Text {
            objectName: "emptySubtitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: card.subtitle
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: VelorPalette.secondaryText
        }
    }
}
