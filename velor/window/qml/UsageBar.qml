import QtQuick
import Velor

// A usage bar 5 px high: the track in the quiet fill, the used part in the contrast fill, at least
// 6 px wide for any usage above 0 (so a little use still shows a dot). A new ratio eases in over
// 0.25 s (unless `animated` is off); the bar's own width follows its layout at once.
Item {
    id: bar
    // The filled fraction, 0…1.
    property real ratio: 0
    property bool animated: true
    // The fraction drawn: `ratio`, reached through the animation.
    property real shownRatio: ratio
    Behavior on shownRatio {
        enabled: bar.animated
        NumberAnimation { duration: 250; easing.type: Easing.OutQuad }
    }

    implicitHeight: 5
    height: 5

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: VelorPalette.quietFill
    }
    Rectangle {
        objectName: "usageBarFill"
        height: parent.height
        radius: height / 2
        color: VelorPalette.contrastFill
        width: bar.shownRatio > 0 ? Math.max(bar.width * Math.min(bar.shownRatio, 1), 6) : 0
    }
}
