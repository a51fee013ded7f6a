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
    // When the ring shows: while the keyboard's focus is on it (a window's only control shows it
    // whenever it has the focus).
    property bool ringShown: visualFocus

    // As the plain control's: a face set as contentItem or background gives it its size.
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    padding: 0
    Accessible.role: Accessible.Button

    // A key's or a screen reader's press, as a click: a checkable button changes its state first.
    function pressedByKey() {
        if (!button.enabled)
            return
        if (button.checkable) {
            button.toggle()
            button.toggled()
        }
        button.clicked()
    }
    // Found by name, so Press is listed once: the template lists it and does nothing with it, and
    // a connected Accessible.onPressAction would list it a second time.
    function accessiblePressAction() { button.pressedByKey() }

    Keys.onReturnPressed: event => { button.pressedByKey(); event.accepted = true }
    Keys.onEnterPressed: event => { button.pressedByKey(); event.accepted = true }

    FocusRing { radius: button.ringRadius; shown: button.ringShown }
}
