import QtQuick

// Holds the keyboard focus when an editor opens on something that exists, so no field is
// focused and no text selected until the user clicks or tabs into one (Tab goes on to the first
// field).
Item {
    width: 0
    height: 0
    focus: true
    Accessible.ignored: true
    Keys.onTabPressed: event => {
        const next = nextItemInFocusChain(true)
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
        event.accepted = true
    }
}
