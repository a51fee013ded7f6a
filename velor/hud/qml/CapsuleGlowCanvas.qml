import QtQuick
import Velor

// The capsule's GPU glow, over the highlight and inside the capsule's clip: the mode's colours,
// the configured motion, the loudest bar as its level, framed to the capsule background.
Item {
    id: canvas
    property bool active: false
    property var colors: []
    property var bars: []
    property string modeKey: "dictate"
    readonly property real level: {
        const peak = CapsuleRules.peak(bars)
        return peak === undefined ? 0 : peak
    }

    clip: true

    Loader {
        objectName: "flowGlow"
        anchors.fill: parent
        active: canvas.active
        sourceComponent: VoiceFlowGlow {
            level: canvas.level
            color: canvas.colors.length > 0 ? canvas.colors[0] : "white"
            colors: canvas.colors
            animated: true
            motion: CapsuleRules.glowMotion(CapsuleRules.revision)
            visualState: 1
            dark: true
            size: 100
            canvasSize: Qt.size(canvas.width, canvas.height)
            intensity: 1
        }
    }
}
