import QtQuick
import QtQuick.Controls.Basic
import Velor

// A control of the voice dialog that the keyboard reaches: Tab stops at it, Space, Return and
// Enter press it, and the focus ring shows around it while the keyboard's focus is on it. A screen
// reader finds it as a button named `accessibleName` with its one action, "Press"; a toggle
// (`checkable`, its `checked` bound to what it switches) keeps its name and tells its checked
// state, which readers speak as it changes. Its look is the caller's (background, content);
// `ringRadius` follows its shape.
AbstractButton {
    id: button
    property string accessibleName
    property real ringRadius: Math.min(width, height) / 2
    // The dialog's controls carry the pointing hand; the card's keep the plain pointer.
    property bool pointingHand: true
    // Off while an overlay lies over the control: Tab passes it by and nothing gives it the focus.
    property bool reachable: true

    focusPolicy: reachable ? Qt.StrongFocus : Qt.NoFocus
    hoverEnabled: true
    padding: 0
    background: null
    Accessible.name: accessibleName

    // Assistive technology's press: found by name, so the press is listed once (a connected
    // Accessible.onPressAction would list it a second time beside the button role's own). A
    // toggle's toggle does the same: left to Qt, it would flip `checked` and tell no one.
    function accessiblePressAction() { button.clicked() }
    function accessibleToggleAction() { button.clicked() }

    Keys.onReturnPressed: event => { button.clicked(); event.accepted = true }
    Keys.onEnterPressed: event => { button.clicked(); event.accepted = true }

    // A control as large as the window draws its ring this far inside its edge, where it shows;
    // 0: just outside the control, as everywhere.
    property real ringInset: 0
    FocusRing {
        anchors.margins: button.ringInset > 0 ? button.ringInset : -2
        radius: button.ringInset > 0 ? Math.max(0, button.ringRadius - button.ringInset) : button.ringRadius + 2
        shown: button.visualFocus
    }
    VelorPointingHand { enabled: button.pointingHand && button.enabled }
}
