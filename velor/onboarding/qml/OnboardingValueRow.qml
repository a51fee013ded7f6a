import QtQuick
import Velor

// A value row of the onboarding pages: a symbol, a title and a detail line on a card; the texts
// come localised.
Rectangle {
    id: row
    property string icon
    property string title
    property string detail

    implicitHeight: content.implicitHeight + 24
    radius: 12
    color: VelorPalette.macCardFill
    border.width: 1
    border.color: VelorPalette.macHairline

    Row {
        id: content
        x: 12
        y: 12
        width: row.width - 24
        spacing: 14
        Item {
            width: 24
            height: 22
            VelorSymbol { anchors.centerIn: parent; symbol: row.icon; size: 18; color: VelorPalette.accent }
        }
        Column {
            width: content.width - 24 - 14
            spacing: 2
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: VelorPalette.primaryText
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                text: row.detail
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: VelorPalette.secondaryText
                wrapMode: Text.Wrap
            }
        }
    }
}
