import QtQuick
import Velor

// The large orb of the voice dialog: the dialog's phase and loudness as the agent glow. Thinking
// shows visual state 2, listening 1, every other phase 0; only connecting hides the glow.
Item {
    id: orb

    property QtObject viewModel
    readonly property string phase: viewModel ? viewModel.phase : "connecting"
    readonly property int visualState: phase === "thinking" ? 2 : (phase === "listening" ? 1 : 0)
    readonly property alias glow: glow

    implicitHeight: 300

    VoiceAgentGlow {
        id: glow
        objectName: "orbGlow"
        anchors.centerIn: parent
        visualState: orb.visualState
        level: orb.viewModel ? orb.viewModel.level : 0
        connecting: orb.phase === "connecting"
        size: 220
        pulsesWhenListening: true
        dark: true
    }
}
