import QtQuick
import Velor

// Tells a screen reader of a change it would not hear otherwise (a page chosen with the keyboard,
// a notice that came where the focus is not): `announce(text)` shows a notification of that text
// anew, which a screen reader speaks as it comes into view. The texts take turns in three of them,
// so a text is still there when a busy reader comes to it. One pixel, drawing nothing.
Item {
    id: announcer
    property int next: 0
    function announce(line) {
        // Nothing to tell before the notifications are made (a view's first state).
        if (!line || line.length === 0 || slots.count === 0)
            return
        const slot = slots.itemAt(next)
        next = (next + 1) % slots.count
        slot.visible = false
        slot.text = line
        slot.visible = true
    }
    width: 1
    height: 1
    Repeater {
        id: slots
        model: 3
        Item {
            property string text
            objectName: "announcement"
            width: 1
            height: 1
            visible: false
            Accessible.role: Accessible.Notification
            Accessible.name: text
        }
    }
}
