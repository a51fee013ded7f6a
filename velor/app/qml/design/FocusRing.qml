import QtQuick
import Velor

// The ring around a control that holds the keyboard's focus: 2 px in the focus colour, just
// outside the control's edge, over what the control draws. `shown` says when (the control's
// visualFocus, or activeFocus for a view that only the keyboard focuses).
Rectangle {
    property bool shown: false
    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -2
    radius: 8
    z: 30
    color: "transparent"
    border.width: 2
    border.color: VelorPalette.accent
    visible: shown
    Accessible.ignored: true
}
