import QtQuick
import Velor

// Over a library row: a 1 px outline of the row's rounded shape, in the accent colour while the
// row is selected and clear otherwise. It is always there, so selecting never changes the row's
// layout. Put it last inside the row with `anchors.fill: parent`.
Rectangle {
    property bool selected: false
    property real cornerRadius: 16

    radius: cornerRadius
    color: "transparent"
    border.width: 1
    border.color: selected ? VelorPalette.accent : "transparent"
}
