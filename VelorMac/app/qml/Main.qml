import QtQuick
import QtQuick.Window

// The main window. The application shell fills it with the home view or the welcome window.
Window {
    id: root
    width: 960
    height: 640
    minimumWidth: 720
    minimumHeight: 480
    visible: true
    title: "Velor"
    color: "#F7F7F8"
}
