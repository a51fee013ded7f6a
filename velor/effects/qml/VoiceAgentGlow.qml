import QtQuick
import Velor

// The voice dialog orb's glow: a round flow glow with the remote configuration's motion and
// palette, and, when asked, a ripple across the window each time the assistant starts listening.
// Invisible while connecting.
Item {
    id: agent

    property real visualState: 0
    property real level: 0
    property bool connecting: false
    // A colour, or undefined.
    property var colorOverride: undefined
    // A list of colours, or undefined.
    property var paletteOverride: undefined
    property real size: 220
    property bool pulsesWhenListening: false
    property bool dark: false

    readonly property bool hasColorOverride: colorOverride !== undefined && colorOverride !== null
    readonly property bool hasPaletteOverride: paletteOverride !== undefined && paletteOverride !== null
    readonly property var palette: hasPaletteOverride ? paletteOverride : look.colors
    readonly property color glowColor: hasColorOverride ? colorOverride
                                     : (look.colors.length > 0 ? look.colors[0] : "white")
    readonly property alias look: look

    implicitWidth: size
    implicitHeight: size
    opacity: connecting ? 0 : 1
    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }
    Accessible.ignored: true

    VoiceAgentLook {
        id: look
        paletteOverridden: agent.hasColorOverride || agent.hasPaletteOverride
    }
    Component.onCompleted: look.reload()

    Loader {
        objectName: "waveTrigger"
        anchors.centerIn: parent
        width: agent.size
        height: agent.size
        active: agent.pulsesWhenListening
        sourceComponent: VoiceSurfaceWaveTrigger {
            active: agent.visualState === 1
            motion: look.motion
            colors: agent.palette
            dark: agent.dark
        }
    }

    VoiceFlowGlow {
        anchors.centerIn: parent
        level: agent.level
        color: agent.glowColor
        colors: agent.palette
        animated: true
        motion: look.motion
        visualState: agent.visualState
        dark: agent.dark
        size: agent.size
        intensity: 1
    }
}
