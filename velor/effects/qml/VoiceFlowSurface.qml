import QtQuick
import Velor

// The flow glow's GPU layer as a declarative piece: the canvas takes its inputs as they change,
// and is disabled when the piece goes.
VoiceFlowCanvas {
    Accessible.ignored: true
    Component.onDestruction: flowEnabled = false
}
