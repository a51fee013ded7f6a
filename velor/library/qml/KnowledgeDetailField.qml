import QtQuick
import Velor

// A titled card of the detail view with one value, both shown as given.
Rectangle {
    id: field
    property string title
    property string value

    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: VelorPalette.subtleFill
    Column {
        id: column
        x: 16; y: 16
        width: field.width - 32
        spacing: 8
        Text {
            text: field.title
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.headlineSize
            font.weight: Font.DemiBold
            color: VelorPalette.primaryText
        }
        TextEdit {
            objectName: "fieldValue"
            width: parent.width
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            text: field.value
            font.pixelSize: 13
            color: VelorPalette.secondaryText
        }
    }
}
