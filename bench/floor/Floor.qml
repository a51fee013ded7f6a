import QtQuick
import QtQuick.Window

// One window, as plain as a Qt Quick program gets: what Velor's main window is measured beside.
Window {
    width: 1080
    height: 720
    visible: true
    title: "Floor"
    color: "#f4f4f2"

    Rectangle {
        anchors.fill: parent
        anchors.margins: 8
        radius: 12
        color: "white"
        border.color: "#e0e0dc"

        Text {
            anchors.centerIn: parent
            text: "Floor"
            font.pixelSize: 15
        }
    }
}
