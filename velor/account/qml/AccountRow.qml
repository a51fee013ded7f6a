import QtQuick
import Velor

// A one-line row of the account pages: the leading symbol (or the Google mark) in 28 px, the title
// and an optional one-line subtitle, then an optional trailing text and the accessory of
// `trailing`: "none", "chevron", "external" or "checkmark". Texts are shown as given; a caller
// that needs an action makes the row a button's content.
Item {
    id: row
    property string icon
    property bool googleMark: false
    property string title
    property string subtitle
    property string trailingText
    property string trailing: "none"

    implicitWidth: layout.implicitWidth
    implicitHeight: layout.height + 28
    width: parent ? parent.width : implicitWidth

    Row {
        id: layout
        y: 14
        width: row.width
        height: Math.max(mark.height, texts.implicitHeight, end.height)
        spacing: 12

        Item {
            id: mark
            width: 28; height: 22
            anchors.verticalCenter: parent.verticalCenter
            Image {
                objectName: "googleMark"
                visible: row.googleMark
                anchors.centerIn: parent
                width: 18; height: 18
                sourceSize: Qt.size(36, 36)
                source: visible ? DesignBridge.artworkSource("GoogleG.svg") : ""
                Accessible.ignored: true
            }
            VelorSymbol {
                objectName: "leadingSymbol"
                visible: !row.googleMark
                anchors.centerIn: parent
                symbol: visible ? row.icon : ""
                size: 17
                color: VelorPalette.secondaryText
            }
        }
        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - mark.width - end.width - 2 * layout.spacing
            spacing: 2
            Text {
                width: parent.width
                text: row.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                elide: Text.ElideRight
                color: VelorPalette.primaryText
            }
            Text {
                visible: row.subtitle.length > 0
                width: parent.width
                text: row.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 10
                maximumLineCount: 1
                elide: Text.ElideRight
                color: VelorPalette.secondaryText
            }
        }
        Row {
            id: end
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Text {
                visible: row.trailingText.length > 0
                anchors.verticalCenter: parent.verticalCenter
                text: row.trailingText
                textFormat: Text.PlainText
                font.pixelSize: VelorPalette.calloutSize
                color: VelorPalette.secondaryText
            }
            VelorSymbol {
                objectName: "accessory"
                visible: row.trailing !== "none"
                anchors.verticalCenter: parent.verticalCenter
                symbol: row.trailing === "chevron" ? "chevron.right"
                      : row.trailing === "external" ? "arrow.up.right"
                      : row.trailing === "checkmark" ? "checkmark.circle.fill" : ""
                size: row.trailing === "checkmark" ? 15 : 10
                color: row.trailing === "checkmark" ? VelorPalette.accent : VelorPalette.tertiaryText
            }
        }
    }
}
