import QtQuick
import Velor

// The pale band that grows from the capsule's leading edge while a round is processed. Each tick
// adds 1/60 s (a stalled GUI slows the band instead of making it jump) and the band never moves
// back. The first change of `completionDuration` runs it to the end in that time, reports
// `filled` once, and fades it out in 0.2 s.
Item {
    id: fill
    // seconds → fraction, the thinking curve
    property var progressAt: function(elapsed) { return 0 }
    property var completionDuration: null
    property bool ticking: true
    signal filled()

    property real elapsed: 0
    property real displayProgress: 0
    property real fillOpacity: 1
    property bool done: false

    function tick() {
        if (done)
            return
        elapsed += 1 / 60
        displayProgress = Math.max(progressAt(elapsed), displayProgress)
    }

    onCompletionDurationChanged: {
        if (completionDuration === null || completionDuration === undefined || done)
            return
        done = true
        const seconds = Math.max(0, completionDuration)
        if (seconds <= 0) {
            displayProgress = 1
            filled()
        } else {
            completion.duration = seconds * 1000
            completion.start()
        }
        fadeDelay.duration = seconds * 1000
        fade.start()
    }

    Timer {
        interval: 16
        repeat: true
        running: fill.ticking && !fill.done && fill.visible
        onTriggered: fill.tick()
    }
    NumberAnimation {
        id: completion
        target: fill
        property: "displayProgress"
        to: 1
        easing.type: Easing.OutQuad
        onFinished: fill.filled()
    }
    SequentialAnimation {
        id: fade
        PauseAnimation { id: fadeDelay }
        NumberAnimation { target: fill; property: "fillOpacity"; to: 0; duration: 200; easing.type: Easing.InQuad }
    }

    // The band: the capsule's own shape cut at the progress, so its leading end stays round.
    Item {
        objectName: "band"
        width: fill.width * fill.displayProgress
        height: fill.height
        clip: true
        opacity: fill.fillOpacity
        Rectangle {
            width: fill.width
            height: fill.height
            radius: height / 2
            color: Qt.rgba(1, 1, 1, 0.18)
        }
    }
}
