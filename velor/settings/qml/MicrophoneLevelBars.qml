import QtQuick
import Velor

// Eight 4 × 16 px capsules, 3 px apart: the first `lit` (from the level: none at or below 0, all
// from 15/16) in ink, the rest in the quiet fill. A change of the count fades in 0.08 s; the
// indicator is hidden from assistive technology.
Row {
    id: bars
    property real level
    readonly property int lit: {
        if (!(level > 0))
            return 0
        const scaled = Math.min(level, 1) * 8
        return Math.floor(scaled + 0.5)
    }

    objectName: "levelBars"
    spacing: 3
    Accessible.ignored: true

    Repeater {
        model: 8
        delegate: Rectangle {
            required property int index
            objectName: "levelBar"
            readonly property bool isLit: index < bars.lit
            readonly property color targetColor: isLit ? VelorPalette.ink : VelorPalette.subtleFill
            width: 4
            height: 16
            radius: 2
            color: targetColor
            Behavior on color { ColorAnimation { duration: 80; easing.type: Easing.Linear } }
        }
    }
}
