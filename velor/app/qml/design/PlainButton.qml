import QtQuick
import QtQuick.Templates as T
import Velor

// A view drawn as a button that the keyboard reaches: Tab stops at it, Space, Return and Enter
// press it, and a ring in the focus colour shows around it while the keyboard's focus is on it
// (`ringRadius` follows its shape). A screen reader finds it as a button named `Accessible.name`
// with its one action, Press. Its look is its children's; `clicked` is its click.
T.AbstractButton {
    id: button
    property real ringRadius: 8

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    padding: 0
    Accessible.role: Accessible.Button

    // Found by name, so Press is listed once: the template lists it and does nothing with it, and
    // a connected Accessible.onPressAction would list it a second time.
    function accessiblePressAction() { if (button.enabled) button.clicked() }

    Keys.onReturnPressed: event => { if (button.enabled) button.clicked(); event.accepted = true }
    Keys.onEnterPressed: event => { if (button.enabled) button.clicked(); event.accepted = true }

    FocusRing { radius: button.ringRadius; shown: button.visualFocus }
}
