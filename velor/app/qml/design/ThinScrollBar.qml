import QtQuick
import QtQuick.Controls.Basic
import Velor

// The design system's scroller: a thin knob over the content, no track, shown while scrolling or
// hovered and hidden again after (or always shown, with `alwaysShown`).
ScrollBar {
    id: bar
    // Width of the scroller for the whole run.
    readonly property real thickness: 10
    property bool alwaysShown: false

    policy: ScrollBar.AsNeeded
    implicitWidth: thickness
    padding: 2
    minimumSize: 0.08
    background: null
    contentItem: Rectangle {
        implicitWidth: bar.thickness - 4
        radius: width / 2
        color: VelorPalette.dark ? Qt.rgba(1, 1, 1, 0.35) : Qt.rgba(0, 0, 0, 0.3)
        opacity: bar.alwaysShown || bar.active || bar.hovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
}
