import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velor

// A sheet: a modal popup of a fixed size centred over its window, the content behind it dimmed
// and inert. It never closes by itself (no Escape, no click outside): its content decides.
Popup {
    id: sheet
    property real sheetWidth: 400
    property real sheetHeight: 400

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: sheetWidth
    height: sheetHeight
    modal: true
    dim: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    background: Rectangle {
        radius: 12
        color: MacPalette.canvas
        border.width: 1
        border.color: MacPalette.hairline
    }
}
