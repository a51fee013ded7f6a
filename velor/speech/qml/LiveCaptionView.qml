import QtQuick
import Velor

// The live caption beside the recording capsule: the words recognised so far as one streaming
// line in a small dark capsule, dimmed while no new words come.
Item {
    id: root
    objectName: "liveCaptionView"

    property LiveCaptionText model

    width: 180
    height: 28
    opacity: driver.resting ? 0.35 : 1.0

    // The drawn line is no text a screen reader sees: the caption is the view's accessible name.
    Accessible.role: Accessible.StaticText
    Accessible.name: root.model ? root.model.value : ""

    // Dimming eases in and out over 0.6 s; waking eases out over 0.2 s.
    Behavior on opacity {
        NumberAnimation {
            duration: driver.resting ? 600 : 200
            easing.type: driver.resting ? Easing.InOutQuad : Easing.OutQuad
        }
    }

    LiveCaptionDriver {
        id: driver
        model: root.model
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(0.07, 0.07, 0.07, 0.82)
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.08)
    }

    StreamingLineView {
        objectName: "liveCaptionLine"
        anchors.centerIn: parent
        width: 168
        height: 28
        motion: driver.motion
        font: driver.font
        color: Qt.rgba(1, 1, 1, 0.94)
        brightness: 0.68
        leftFade: 24
        rightFade: 6
    }
}
