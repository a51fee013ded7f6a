import QtQuick
import Velor

// A persona's icon tile (SoulIconChoicePreview of its stored icon). `soul` as the souls store
// gives it to views ({id, displayName, emoji, …}).
SoulIconChoicePreview {
    property var soul: ({})
    value: soul && soul.emoji ? soul.emoji : ""
}
