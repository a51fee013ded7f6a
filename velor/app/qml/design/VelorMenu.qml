import QtQuick
import QtQuick.Controls.Basic
import Velor

// The design system's menu, the one every menu, context menu, picker and submenu of the
// application uses: its entries on the card colour with a hairline, kept 8 px inside the window,
// in the appearance's colours (the plain control draws a light pop-up whatever the appearance). A
// submenu is a VelorMenu inside a VelorMenu; its entry in the parent is a VelorMenuItem too.
// popupBelow(control) opens it 4 px under a control, its leading edge under the control's, or,
// where the window has no room for that, its trailing edge under the control's trailing edge, so
// it opens towards the middle of the window rather than against its edge. The menu takes its
// width from its entries as they are laid out: it is placed again as it widens. It holds the
// keyboard while open and gives it back to the control that opened it (ModalFocus).
Menu {
    id: menu
    property Item below: null
    readonly property ModalFocus keyboard: ModalFocus { popup: menu }

    padding: 4
    margins: 8
    delegate: VelorMenuItem {}
    background: Rectangle {
        objectName: "menuBackground"
        implicitWidth: 180
        radius: 8
        color: VelorPalette.card
        border.color: VelorPalette.hairline
    }

    // x in the control's co-ordinates.
    function xBelow(control) {
        const window = control.Window.window
        const left = control.mapToItem(null, 0, 0).x
        const room = window ? window.width - menu.margins - left : Infinity
        return menu.width <= room ? 0 : control.width - menu.width
    }
    function popupBelow(control) {
        below = control
        popup(control, xBelow(control), control.height + 4)
    }
    onWidthChanged: if (visible && below) x = xBelow(below)
    onClosed: below = null
}
