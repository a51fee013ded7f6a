import QtQuick
import QtQuick.Controls.Basic
import Velor

// The library editors' one-line field: the prompt as given, 12 px of room, on the text
// background in a rounded rectangle with a faint border.
TextField {
    id: field
    property string prompt

    placeholderText: prompt
    placeholderTextColor: VelorPalette.tertiaryText
    padding: 12
    font.pixelSize: 13
    color: VelorPalette.primaryText
    selectByMouse: true
    background: Rectangle {
        radius: 10
        color: VelorPalette.card
        border.width: 1
        border.color: Qt.rgba(VelorPalette.primaryText.r, VelorPalette.primaryText.g, VelorPalette.primaryText.b, field.activeFocus ? 0.3 : 0.12)
    }
}
