import QtQuick
import QtQuick.Controls.Basic
import Velor

// The design system's switch: an ink track when on, a subtle one when off, with the label beside
// it only when `showsLabel` (most switches sit in a row that has its own title). Space and Return
// switch it as a click does, and the focus ring goes round the track. A switch whose label is not
// shown is still named after it: set `text` to the row's title.
Switch {
    id: control
    property bool showsLabel: true

    function clickedByKey() {
        if (!control.enabled)
            return
        control.toggle()
        control.toggled()
        control.clicked()
    }
    Keys.onReturnPressed: event => { control.clickedByKey(); event.accepted = true }
    Keys.onEnterPressed: event => { control.clickedByKey(); event.accepted = true }

    spacing: 8
    padding: 0
    hoverEnabled: true
    indicator: Rectangle {
        implicitWidth: 32
        implicitHeight: 18
        x: control.showsLabel ? control.width - width : 0
        y: (control.height - height) / 2
        radius: height / 2
        color: control.checked ? VelorPalette.ink : VelorPalette.subtleFill
        opacity: control.enabled ? 1 : 0.4
        Behavior on color { ColorAnimation { duration: 120 } }
        Rectangle {
            width: 14
            height: 14
            radius: 7
            y: 2
            x: control.checked ? parent.width - width - 2 : 2
            color: control.checked ? VelorPalette.onInk : "#FFFFFF"
            border.color: VelorPalette.hairline
            Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
        }
        FocusRing { radius: parent.radius + 2; shown: control.visualFocus }
    }
    contentItem: Text {
        visible: control.showsLabel
        text: control.text
        textFormat: Text.PlainText
        font.pixelSize: 13
        color: VelorPalette.primaryText
        verticalAlignment: Text.AlignVCenter
        rightPadding: control.indicator.width + control.spacing
    }
    implicitWidth: showsLabel ? implicitContentWidth : indicator.implicitWidth
    implicitHeight: Math.max(indicator.implicitHeight, showsLabel ? implicitContentHeight : 0)
    VelorPointingHand {}
}
