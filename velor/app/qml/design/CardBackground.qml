import QtQuick
import Velor

// The card surface behind a view: a rounded rectangle of `cornerRadius` in the card colour, the
// view's size, with a 1 px hairline border inside its edge. No clipping, padding or shadow.
// Put it first inside the view with `anchors.fill: parent`.
Rectangle {
    property real cornerRadius: 12
    radius: cornerRadius
    color: VelorPalette.card
    border.width: 1
    border.color: VelorPalette.hairline
    z: -1
}
