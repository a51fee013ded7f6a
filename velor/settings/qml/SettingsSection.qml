import QtQuick
import QtQuick.Layouts
import Velor

// A titled group of settings rows: the symbol and title (14 px medium, secondary) 10 px above a
// 1-px hairline, the rows 6 px below it with no separators of their own.
ColumnLayout {
    id: section
    property string title
    property string symbol
    default property alias rows: rowColumn.data

    Layout.fillWidth: true
    spacing: 0
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Row {
        Layout.bottomMargin: 10
        spacing: 6
        VelorSymbol {
            anchors.verticalCenter: parent.verticalCenter
            symbol: section.symbol
            size: 15
            color: VelorPalette.secondaryText
        }
        Text {
            objectName: "settingsSectionTitle"
            text: section.title
            textFormat: Text.PlainText
            font.pixelSize: 14
            font.weight: Font.Medium
            color: VelorPalette.secondaryText
        }
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.bottomMargin: 6
        implicitHeight: 1
        color: VelorPalette.hairline
    }
    ColumnLayout {
        id: rowColumn
        Layout.fillWidth: true
        spacing: 0
    }
}
