import QtQuick
import Velor

// A slogan: `text` as it is, in one line of the display font at `size` px.
Text {
    property real size: 28
    textFormat: Text.PlainText
    font.family: VelorPalette.displayFontFamily
    font.weight: Font.Normal
    font.pixelSize: size
    color: VelorPalette.primaryText
}
