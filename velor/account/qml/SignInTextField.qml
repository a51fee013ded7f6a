import QtQuick
import QtQuick.Controls.Basic as T
import Velor

// A rounded-border text field in the 18-px system font.
T.TextField {
    font.pixelSize: 18
    color: VelorPalette.primaryText
    placeholderTextColor: VelorPalette.tertiaryText
    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    background: Rectangle {
        radius: 6
        color: VelorPalette.card
        border.width: parent.activeFocus ? 2 : 1
        border.color: parent.activeFocus ? VelorPalette.accent : VelorPalette.hairline
    }
}
