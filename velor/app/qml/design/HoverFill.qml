import QtQuick
import Velor

// The hover fill behind a row or button: a rounded rectangle of `cornerRadius` in the faint fill,
// shown while the pointer is over the parent and it is not `selected`; eases in and out in 0.12 s.
// Put it first inside the view, filling it.
Rectangle {
    id: fill
    property real cornerRadius: 8
    property bool selected: false
    readonly property bool hovering: hover.hovered

    radius: cornerRadius
    color: VelorPalette.faintFill
    opacity: hovering && !selected ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

    HoverHandler { id: hover; target: fill.parent }
}
