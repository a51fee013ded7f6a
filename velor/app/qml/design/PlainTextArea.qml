import QtQuick
import QtQuick.Controls.Basic
import Velor

// A text area that Tab and Shift+Tab leave for the next or previous control, as every other
// field does: a tab character is not what a form's text wants, and a keyboard that cannot leave
// the field cannot reach the form's buttons.
TextArea {
    id: area
    Keys.onTabPressed: event => area.leave(event, true)
    Keys.onBacktabPressed: event => area.leave(event, false)

    function leave(event, forward) {
        const next = area.nextItemInFocusChain(forward)
        if (next && next !== area)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        event.accepted = true
    }
}
