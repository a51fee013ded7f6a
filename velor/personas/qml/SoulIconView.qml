import QtQuick
import Velor

// A persona's icon tile (MacSoulIconChoicePreview of its stored icon). `soul` as the souls store
// gives it to views ({id, displayName, emoji, …}).
MacSoulIconChoicePreview {
    property var soul: ({})
    value: soul && soul.emoji ? soul.emoji : ""
}
