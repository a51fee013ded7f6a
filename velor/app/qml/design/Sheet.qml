import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velor

// A sheet: a modal popup of a fixed size centred over its window, the content behind it dimmed
// and inert. It never closes by itself (no Escape, no click outside): its content decides. With
// `hangsFromTop` it hangs from the window's top edge instead, centred across, so what stands at
// the top of the page beside it stays in sight. It holds the keyboard while open (`keyboard`,
// ModalFocus): the focus comes in (on `keyboard.initialFocus`, else what the content declares
// `focus: true`, else the sheet, whose first control the first Tab reaches), stays in, and goes
// back to the control that had it as the sheet closes.
Popup {
    id: sheet
    property real sheetWidth: 400
    property real sheetHeight: 400
    property bool hangsFromTop: false
    readonly property ModalFocus keyboard: ModalFocus { popup: sheet }

    parent: T.Overlay.overlay
    anchors.centerIn: hangsFromTop ? undefined : parent
    x: hangsFromTop && parent ? Math.round((parent.width - width) / 2) : 0
    y: 0
    width: sheetWidth
    height: sheetHeight
    modal: true
    dim: true
    focus: true
    padding: 0
    closePolicy: Popup.NoAutoClose
    background: Rectangle {
        radius: 12
        color: VelorPalette.canvas
        border.width: 1
        border.color: VelorPalette.hairline
    }
}
