import QtQuick
import Velor

// The capsule's waveform: 13 bars, brightest in the middle. While the microphone warms up every
// bar is dimmed; when audio starts they light up from the middle outwards.
Row {
    id: dots
    property var bars: []
    property bool warming: false
    property int count: 13
    // Worked out once per new set of bars, for all of them: a bar only reads its own.
    readonly property var heights: MacCapsuleRules.waveBarHeights(bars, count)

    spacing: 2.1
    height: 28

    Repeater {
        model: dots.count
        Rectangle {
            required property int index
            objectName: "waveBar"
            anchors.verticalCenter: parent.verticalCenter
            width: 2.8
            radius: 1.4
            height: dots.heights[index]
            color: "white"
            opacity: MacCapsuleRules.waveBarOpacity(index, dots.warming)
            Behavior on opacity {
                SequentialAnimation {
                    PauseAnimation { duration: MacCapsuleRules.waveBarDelay(index, dots.warming) * 1000 }
                    NumberAnimation { duration: 200; easing.type: Easing.OutQuad }
                }
            }
        }
    }
}
