import QtQuick
import Velor

// A tooltip shown while the pointer is over the parent, at once or after `delay` ms: a small
// bubble beyond the parent's top or bottom edge, `spacing` px away, centred on the parent or, when
// `centerToTrailingEdge` is 0 or more, that many px from the parent's trailing edge. Edge
// "trailing" puts it beside the parent instead, vertically centred, starting `spacing` px after
// `trailingFrom` (the parent's width by default), over what the parent leaves empty; when
// `trailingLimit` is 0 or more and the bubble would reach past it, the bubble lies over the span
// of `coverWidth` px from `coverFrom` instead (the parent's own title it repeats), wide enough to
// hide it, so it covers nothing beyond the parent. Fades in and
// out in 0.08 s and lifts the parent to z 20 while shown, so the bubble stays above its siblings.
// Edge "inside" lays it over the parent's own lower part, `spacing` px above its bottom edge (a
// large card whose neighbours leave no room around it). Its colours follow the appearance. It
// stays away while `suppressed` (the parent's menu is open). Shown, it keeps within the nearest
// view that clips it (or the window): it moves along the edge, and to the other edge when the
// one asked for has no room.
Item {
    id: tip
    property string text
    // "top", "bottom", "trailing" or "inside".
    property string edge: "top"
    property real spacing: 6
    property real centerToTrailingEdge: -1
    property real trailingFrom: width
    property real trailingLimit: -1
    property real coverFrom: 0
    property real coverWidth: 0
    // The bubble covers the span instead of lying beside it (edge "trailing" only).
    readonly property bool covering: edge === "trailing" && trailingLimit >= 0
                                     && trailingFrom + spacing + bubble.naturalWidth > trailingLimit
    property int delay: 0
    property bool suppressed: false
    readonly property bool hovering: hover.hovered
    readonly property bool shown: hovering && text.length > 0 && !suppressed && (delay <= 0 || waited)
    property bool waited: false
    // How far the bubble moves along its edge, and whether it went to the other edge, to stay
    // within what clips it; worked out each time it shows.
    property real shiftX: 0
    property bool flipped: false
    readonly property string placedEdge: !flipped ? edge : edge === "top" ? "bottom" : edge === "bottom" ? "top" : edge

    onHoveringChanged: waited = false
    onShownChanged: if (shown) keepInside()

    function keepInside() {
        shiftX = 0
        flipped = false
        let bound = tip.parent
        while (bound && !bound.clip && bound.parent)
            bound = bound.parent
        if (!bound)
            return
        const margin = 4
        const placed = bubble.mapToItem(bound, 0, 0)
        if (placed.x < margin)
            shiftX = margin - placed.x
        else if (placed.x + bubble.width > bound.width - margin)
            shiftX = Math.max(margin - placed.x, bound.width - margin - placed.x - bubble.width)
        if ((edge === "top" && placed.y < margin) || (edge === "bottom" && placed.y + bubble.height > bound.height - margin)) {
            flipped = true
            const again = bubble.mapToItem(bound, 0, 0)
            if (again.y < margin || again.y + bubble.height > bound.height - margin)
                flipped = false
        }
    }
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
        readonly property real naturalWidth: label.implicitWidth + 16
        readonly property real coverX: tip.coverFrom + tip.coverWidth / 2 - width / 2
        x: tip.shiftX + (tip.covering ? (tip.LayoutMirroring.enabled ? tip.width - coverX - width : coverX)
           : tip.edge === "trailing" ? (tip.LayoutMirroring.enabled ? tip.width - tip.trailingFrom - tip.spacing - width
                                                                    : tip.trailingFrom + tip.spacing)
           : centerX - width / 2)
        y: tip.edge === "trailing" ? (tip.height - height) / 2
           : tip.edge === "inside" ? tip.height - height - tip.spacing
           : tip.placedEdge === "bottom" ? tip.height + tip.spacing : -height - tip.spacing
        width: tip.covering ? Math.max(naturalWidth, tip.coverWidth + 16) : naturalWidth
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
