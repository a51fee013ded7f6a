import QtQuick

// Over a control that shows only on demand: while it is not shown it takes no clicks (the guard
// swallows them); keyboard focus still reaches the control, which then shows.
MouseArea {
    property bool shown: false
    objectName: "hiddenControlGuard"
    anchors.fill: parent
    z: 100
    enabled: !shown
    acceptedButtons: Qt.AllButtons
    hoverEnabled: false
}
