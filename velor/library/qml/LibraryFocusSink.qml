import QtQuick

// Holds the keyboard focus when an editor opens on something that exists, so no field is
// focused and no text selected until the user clicks or tabs into one: Tab goes to `firstField`
// (or on along the focus chain without one).
Item {
    property Item firstField: null
    width: 0
    height: 0
    focus: true
    Accessible.ignored: true
    Keys.onTabPressed: event => {
        const next = firstField ?? nextItemInFocusChain(true)
        if (next)
            next.forceActiveFocus(Qt.TabFocusReason)
        event.accepted = true
    }
}
