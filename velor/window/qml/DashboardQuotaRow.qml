import QtQuick
import QtQuick.Layouts
import Velor

// One row of the quota card: the window's title, "used / limit" at the trailing end and the
// usage bar below.
ColumnLayout {
    id: row
    property string title
    property string usage
    property real ratio: 0
    property bool animated: true

    spacing: 6
    RowLayout {
        Layout.fillWidth: true
        Text {
            text: row.title
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.calloutSize
            font.weight: Font.Medium
            color: VelorPalette.primaryText
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "quotaText"
            text: row.usage
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.calloutSize
            color: VelorPalette.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: row.title + " " + text
        }
    }
    UsageBar {
        objectName: "quotaBar"
        Layout.fillWidth: true
        ratio: row.ratio
        animated: row.animated
    }
}
