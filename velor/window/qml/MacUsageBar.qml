import QtQuick
import Velor

// A usage bar 5 px high: the track in the quiet fill, the used part in the contrast fill, at least
// 6 px wide for any usage above 0 (so a little use still shows a dot).
Item {
    id: bar
    // The filled fraction, 0…1.
    property real ratio: 0

    implicitHeight: 5
    height: 5

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: MacPalette.quietFill
    }
    Rectangle {
        objectName: "usageBarFill"
        height: parent.height
        radius: height / 2
        color: MacPalette.contrastFill
        width: bar.ratio > 0 ? Math.max(bar.width * Math.min(bar.ratio, 1), 6) : 0
        Behavior on width { NumberAnimation { duration: 250; easing.type: Easing.OutQuad } }
    }
}
