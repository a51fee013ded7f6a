import QtQuick
import QtQuick.Controls.Basic as T
import Velor

// The send and sign-in buttons: a full-width capsule, filled with ink when `ready`, grey when
// not; the busy state shows only through the label and the disabling.
PlainButton {
    id: control
    property bool ready: true
    hoverEnabled: true
    ringRadius: height / 2 + 2
    // A click leaves the keyboard focus in the field above, where Return sends again.
    focusPolicy: Qt.TabFocus
    topPadding: 12
    bottomPadding: 12
    background: Rectangle {
        radius: height / 2
        color: control.ready ? VelorPalette.ink : VelorPalette.secondaryText
        opacity: control.pressed ? 0.8 : 1
    }
    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: VelorPalette.headlineSize
        font.weight: Font.DemiBold
        color: VelorPalette.onPrimary
    }
    VelorPointingHand {}
}
