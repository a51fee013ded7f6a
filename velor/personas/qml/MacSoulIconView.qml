import QtQuick
import Velor

// A persona's icon: its emoji, or the symbol of an "sf:" name, centred in the view.
Item {
    id: icon
    // A soul as the souls store gives it to views ({id, displayName, emoji, isPreset}).
    property var soul: ({})
    readonly property string emoji: soul && soul.emoji ? soul.emoji : ""

    implicitWidth: 36
    implicitHeight: 36

    MacSymbol {
        anchors.centerIn: parent
        visible: icon.emoji.startsWith("sf:")
        symbol: visible ? icon.emoji.substring(3) : ""
        size: Math.min(icon.width, icon.height) * 0.6
        color: MacPalette.primaryText
    }
    Text {
        anchors.centerIn: parent
        visible: !icon.emoji.startsWith("sf:")
        text: icon.emoji.length > 0 ? icon.emoji : "🙂"
        textFormat: Text.PlainText
        font.pixelSize: Math.min(icon.width, icon.height) * 0.62
    }
}
