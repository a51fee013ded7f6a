import QtQuick
import Velor

// A tooltip shown at once (no delay) while the pointer is over the parent: a small bubble beyond
// the parent's top or bottom edge, `spacing` px away, centred on the parent or, when
// `centerToTrailingEdge` is 0 or more, that many px from the parent's trailing edge. Fades in and
// out in 0.08 s and lifts the parent to z 20 while shown, so the bubble stays above its siblings.
Item {
    id: tip
    property string text
    // "top" or "bottom".
    property string edge: "top"
    property real spacing: 6
    property real centerToTrailingEdge: -1
    readonly property bool hovering: hover.hovered

    anchors.fill: parent
    z: 20

    HoverHandler { id: hover; target: tip.parent }

    Binding {
        target: tip.parent
        property: "z"
        value: 20
        when: tip.hovering
        restoreMode: Binding.RestoreBindingOrValue
    }

    Rectangle {
        id: bubble
        readonly property real centerX: tip.centerToTrailingEdge >= 0
            ? (tip.LayoutMirroring.enabled ? tip.centerToTrailingEdge : tip.width - tip.centerToTrailingEdge)
            : tip.width / 2
        x: centerX - width / 2
        y: tip.edge === "bottom" ? tip.height + tip.spacing : -height - tip.spacing
        width: label.implicitWidth + 16
        height: label.implicitHeight + 8
        radius: 6
        color: MacPalette.dark ? "#3A3A3A" : "#FFFFFF"
        border.color: MacPalette.hairline
        border.width: 1
        opacity: tip.hovering && tip.text.length > 0 ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 80; easing.type: Easing.OutQuad } }

        Text {
            id: label
            anchors.centerIn: parent
            text: tip.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: MacPalette.primaryText
        }
    }
}
