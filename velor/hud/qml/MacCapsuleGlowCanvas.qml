import QtQuick
import Velor

// Where the capsule's GPU glow goes: filled with the glow view of the voice effects when there is
// one, over the highlight and inside the capsule's clip. Level: the loudest bar.
Item {
    id: canvas
    property bool active: false
    property var colors: []
    property var bars: []
    property string modeKey: "dictate"
    readonly property real level: {
        const peak = MacCapsuleRules.peak(bars)
        return peak === undefined ? 0 : peak
    }
}
