import QtQuick
import Velor

// A large navigation tile of the account page: the symbol at the top left and an optional text at
// the top right (a count), the title with a chevron 14 px below, and the subtitle 6 px below that,
// which always takes the height of two lines so that tiles side by side line up. Padded 20 px on
// the card surface with corner radius 22, filling what it is offered.
Item {
    id: tile
    property string icon
    property string title
    property string subtitle
    property string trailingText

    implicitWidth: 240
    implicitHeight: column.implicitHeight + 40

    CardBackground { anchors.fill: parent; cornerRadius: 22 }
    Column {
        id: column
        x: 20; y: 20
        width: tile.width - 40

        Item {
            width: parent.width
            height: Math.max(symbol.height, count.implicitHeight)
            VelorSymbol {
                id: symbol
                width: 26
                size: 22
                symbol: tile.icon
                color: VelorPalette.secondaryText
            }
            Text {
                id: count
                visible: tile.trailingText.length > 0
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: tile.trailingText
                textFormat: Text.PlainText
                font.pixelSize: VelorPalette.calloutSize
                color: VelorPalette.secondaryText
            }
        }
        Item { width: 1; height: 14 }
        Row {
            // One line of the title font whatever script it is in, so that tiles line up.
            height: titleMetrics.height
            spacing: 4
            FontMetrics { id: titleMetrics; font.pixelSize: 15; font.weight: Font.DemiBold }
            Text {
                id: titleText
                anchors.verticalCenter: parent.verticalCenter
                text: tile.title
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                maximumLineCount: 1
                elide: Text.ElideRight
                width: Math.min(implicitWidth, column.width - 14)
                color: VelorPalette.primaryText
            }
            VelorSymbol {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "chevron.right"
                size: 10
                color: VelorPalette.tertiaryText
            }
        }
        Item { visible: tile.subtitle.length > 0; width: 1; height: 6 }
        // Two lines, whatever the text takes.
        Item {
            objectName: "tileSubtitle"
            visible: tile.subtitle.length > 0
            width: parent.width
            height: visible ? Math.ceil(subtitleMetrics.lineSpacing * 2) : 0
            FontMetrics { id: subtitleMetrics; font.pixelSize: 10 }
            Text {
                width: parent.width
                text: tile.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 10
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: VelorPalette.secondaryText
            }
        }
    }
}
