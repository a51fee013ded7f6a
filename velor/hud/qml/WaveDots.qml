import QtQuick
import Velor

// The capsule's waveform: 13 bars, brightest in the middle. While the microphone warms up every
// bar is dimmed; when audio starts they light up from the middle outwards. The bars are drawn as
// one item; each bar's fade runs on a stand-in of its own that draws nothing.
Item {
    id: dots
    property var bars: []
    property bool warming: false
    property int count: 13
    // Worked out once per new set of bars, for all of them.
    readonly property var heights: CapsuleRules.waveBarHeights(bars, count)

    implicitWidth: count * drawing.barWidth + Math.max(0, count - 1) * drawing.spacing
    implicitHeight: 28
    width: implicitWidth
    height: implicitHeight

    // The fades' opacities as the drawing's: set when a stand-in comes and while a fade runs.
    function showFades() {
        const list = []
        for (let i = 0; i < fades.count; ++i) {
            const fade = fades.itemAt(i)
            list.push(fade ? fade.opacity : 1)
        }
        drawing.opacities = list
    }

    Repeater {
        id: fades
        model: dots.count
        onItemAdded: dots.showFades()
        Item {
            required property int index
            visible: false
            opacity: CapsuleRules.waveBarOpacity(index, dots.warming)
            onOpacityChanged: dots.showFades()
            Behavior on opacity {
                SequentialAnimation {
                    PauseAnimation { duration: CapsuleRules.waveBarDelay(index, dots.warming) * 1000 }
                    NumberAnimation { duration: 200; easing.type: Easing.OutQuad }
                }
            }
        }
    }

    WaveformBars {
        id: drawing
        objectName: "waveBars"
        anchors.fill: parent
        barWidth: 2.8
        spacing: 2.1
        radius: 1.4
        color: "white"
        heights: dots.heights
    }
}
