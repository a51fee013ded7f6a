import QtQuick
import Velor

// A tooltip shown while the pointer is over the parent, at once or after `delay` ms: a small
// bubble beyond the parent's top or bottom edge, `spacing` px away, centred on the parent or, when
// `centerToTrailingEdge` is 0 or more, that many px from the parent's trailing edge. Edge
// "trailing" puts it beside the parent instead, vertically centred, starting `spacing` px after
// `trailingFrom` (the parent's width by default), over what the parent leaves empty. Fades in and
// out in 0.08 s and lifts the parent to z 20 while shown, so the bubble stays above its siblings.
// Its colours follow the appearance. It stays away while `suppressed` (the parent's menu is open).
Item {
    id: tip
    property string text
    // "top", "bottom" or "trailing".
    property string edge: "top"
    property real spacing: 6
    property real centerToTrailingEdge: -1
    property real trailingFrom: width
    property int delay: 0
    property bool suppressed: false
    readonly property bool hovering: hover.hovered
    readonly property bool shown: hovering && text.length > 0 && !suppressed && (delay <= 0 || waited)
    property bool waited: false

    onHoveringChanged: waited = false
    Timer {
        interval: Math.max(1, tip.delay)
        running: tip.delay > 0 && tip.hovering && !tip.waited
        onTriggered: tip.waited = true
    }

    anchors.fill: parent
    z: 20

    HoverHandler { id: hover; target: tip.parent }

    Binding {
        target: tip.parent
        property: "z"
        value: 20
        when: tip.shown
        restoreMode: Binding.RestoreBindingOrValue
    }

    Rectangle {
        id: bubble
        readonly property real centerX: tip.centerToTrailingEdge >= 0
            ? (tip.LayoutMirroring.enabled ? tip.centerToTrailingEdge : tip.width - tip.centerToTrailingEdge)
            : tip.width / 2
        x: tip.edge === "trailing" ? (tip.LayoutMirroring.enabled ? tip.width - tip.trailingFrom - tip.spacing - width
                                                                  : tip.trailingFrom + tip.spacing)
                                   : centerX - width / 2
        y: tip.edge === "trailing" ? (tip.height - height) / 2
                                   : tip.edge === "bottom" ? tip.height + tip.spacing : -height - tip.spacing
        width: label.implicitWidth + 16
        height: label.implicitHeight + 8
        radius: 6
        color: VelorPalette.dark ? "#3A3A3A" : "#FFFFFF"
        border.color: VelorPalette.hairline
        border.width: 1
        objectName: "tooltipBubble"
        opacity: tip.shown ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 80; easing.type: Easing.OutQuad } }

        Text {
            id: label
            anchors.centerIn: parent
            text: tip.text
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: VelorPalette.primaryText
        }
    }
}
