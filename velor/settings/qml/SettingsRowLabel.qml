import QtQuick
import QtQuick.Layouts
import Velor

// A settings row's label: the title (14 px medium) above the detail (secondary), 4 px apart,
// both already translated. It takes the row's free width.
ColumnLayout {
    property string title
    property string detail

    Layout.fillWidth: true
    spacing: 4
    Text {
        objectName: "settingsRowTitle"
        Layout.fillWidth: true
        text: parent.title
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        color: VelorPalette.primaryText
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "settingsRowDetail"
        Layout.fillWidth: true
        visible: text.length > 0
        text: parent.detail
        textFormat: Text.PlainText
        font.pixelSize: VelorPalette.captionSize
        color: VelorPalette.secondaryText
        wrapMode: Text.Wrap
    }
}
