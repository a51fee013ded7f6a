import QtQuick
import QtQuick.Controls.Basic as T
import Velor

// The main button of an onboarding page: its title in a label exactly `labelWidth` px wide (200 on
// the welcome, permission, introduction and closing pages, 160 on the practice pages), at the large
// control size. `prominent`: filled with the accent colour; otherwise the plain bordered look.
PlainButton {
    id: control
    property real labelWidth: 200
    property bool prominent: true

    implicitWidth: labelWidth + 24
    implicitHeight: 36
    ringRadius: 10
    hoverEnabled: true
    opacity: enabled ? 1 : 0.45

    contentItem: Text {
        width: control.labelWidth
        text: control.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        font.pixelSize: 14
        font.weight: Font.Medium
        color: control.prominent ? "#FFFFFF" : VelorPalette.primaryText
    }
    background: Rectangle {
        radius: 8
        color: control.prominent ? Qt.darker(VelorPalette.accent, control.down ? 1.15 : 1.0) : VelorPalette.macCardFill
        border.width: control.prominent ? 0 : 1
        border.color: VelorPalette.macHairline
    }
    VelorPointingHand {}
}
