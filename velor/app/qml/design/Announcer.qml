import QtQuick

// What a screen reader hears of a window's news while the keyboard stays where the user works:
// each text shows anew in a notification, which readers speak as it comes into view. Readers tell
// an unfocused notification together with the groups and dialogs around it, so an announcer sits
// straight in the window's root item, outside every named container: it is then heard as its own
// text alone. A reader reads a notification's text when it comes to its event, which may be a
// while after a burst of them (a turn of a dialog tells five): each text has a slot of its own, of
// eight, and a slot still up is taken again only when all are. A slot leaves the tree `holdMs`
// after it showed (long after a reader spoke it), so a look through the window meets no old
// notices; the notice of something that is over leaves at once (retract). A text equal to the
// last one, told again while that one is still up, is not told twice. One pixel each, drawing
// nothing.
Item {
    id: announcer

    property int holdMs: 8000
    property int next: 0
    property Item lastSlot: null

    function announce(text) {
        if (!text || text.length === 0)
            return
        if (lastSlot && lastSlot.up && lastSlot.text === text)
            return
        // A slot that is still up is taken only when all are (the oldest then).
        let at = next
        for (let i = 0; i < slots.count; ++i) {
            if (!slots.itemAt((next + i) % slots.count).up) {
                at = (next + i) % slots.count
                break
            }
        }
        const slot = slots.itemAt(at)
        next = (at + 1) % slots.count
        slot.tell(text)
        lastSlot = slot
    }
    // The notice of something that is over (a card that closed) leaves the tree; told again, it
    // is news again.
    function retract(text) {
        if (!text)
            return
        for (let i = 0; i < slots.count; ++i) {
            if (slots.itemAt(i).text === text)
                slots.itemAt(i).withdraw()
        }
    }
    // Every slot leaves the tree at once, telling nothing (the window's content is about to go).
    function silence() {
        for (let i = 0; i < slots.count; ++i)
            slots.itemAt(i).withdraw()
        lastSlot = null
    }

    width: 1
    height: 1

    Repeater {
        id: slots
        model: 8
        Item {
            id: slot
            property string text
            property bool up: false
            // In this order: the bridge tells a change of what shows only of an element in the
            // tree, and the text is there before it shows.
            function tell(line) {
                withdraw()
                text = line
                Accessible.ignored = false
                up = true
                visible = true
                hold.restart()
            }
            function withdraw() {
                hold.stop()
                up = false
                visible = false
                Accessible.ignored = true
                text = ""
            }
            objectName: "announcement"
            width: 1
            height: 1
            visible: false
            Accessible.role: Accessible.Notification
            Accessible.name: text
            Accessible.ignored: true
            Timer {
                id: hold
                interval: announcer.holdMs
                onTriggered: slot.withdraw()
            }
        }
    }
}
