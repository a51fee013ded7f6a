import QtQuick

// The pointing-hand cursor over a clickable view while it is enabled. Put one inside the view.
// The cursor belongs to the view under the pointer: leaving one view never resets the cursor
// that another view has just set, and a disabled or vanished view gives the cursor back once.
HoverHandler {
    enabled: parent ? parent.enabled : false
    cursorShape: Qt.PointingHandCursor
}
