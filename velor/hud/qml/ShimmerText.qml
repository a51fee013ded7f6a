import QtQuick
import Velor

// Processing text: a dim base with a bright band sweeping left to right every 0.92 s.
Item {
    id: shimmer
    property string text
    property real pixelSize: 18

    implicitWidth: Math.ceil(CapsuleRules.shimmerWidth(text))
    implicitHeight: Math.ceil(pixelSize * 1.4)
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    ShimmerTextItem {
        anchors.fill: parent
        text: shimmer.text
        pixelSize: shimmer.pixelSize
        NumberAnimation on phase {
            from: 0
            to: 1
            duration: 920
            loops: Animation.Infinite
            easing.type: Easing.InOutQuad
            running: shimmer.visible
        }
    }
}
