import QtQuick
import QtQuick.Controls.Basic
import Velor

// The library editors' one-line field: the prompt as given, 12 px of room, on the text
// background in a rounded rectangle with a faint border.
TextField {
    id: field
    property string prompt

    placeholderText: prompt
    placeholderTextColor: MacPalette.tertiaryText
    padding: 12
    font.pixelSize: 13
    color: MacPalette.primaryText
    selectByMouse: true
    background: Rectangle {
        radius: 10
        color: MacPalette.card
        border.width: 1
        border.color: Qt.rgba(MacPalette.primaryText.r, MacPalette.primaryText.g, MacPalette.primaryText.b, field.activeFocus ? 0.3 : 0.12)
    }
}
