import QtQuick
import Velor

// The basic recording tip: a dark bubble above the capsule telling how to finish or cancel. The
// controller sizes it to its text.
Rectangle {
    id: tip
    objectName: "basicTip"
    property string text
    property real shapeRadius: 12
    color: Qt.rgba(0, 0, 0, 0.9)
    radius: 12
    antialiasing: true

    Text {
        objectName: "basicTipText"
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        text: tip.text
        color: "white"
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: Qt.application.font.family
        font.pixelSize: 13
        font.weight: Font.Medium
    }
}
