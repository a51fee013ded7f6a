import QtQuick
import Velor

// A button clipped to a capsule: the capsule is its look and its hit area, and it shows the
// pointing hand. `primary`: filled with ink, text in onInk; otherwise a quiet subtle fill.
// `destructive`: the quiet fill with the title and symbol in the destructive colour; with
// `primary` as well, filled with the destructive colour, text in white.
PlainButton {
    id: control
    property bool primary: false
    property bool destructive: false
    property string symbol

    implicitHeight: 32
    // From the label itself, not the row around it: a row sizes itself only as the next frame is
    // made, and a dialog's answers laid out before that stood on one another.
    implicitWidth: Math.max(implicitHeight, label.implicitWidth + (symbol.length > 0 ? 14 + contentRow.spacing : 0) + 28)
    ringRadius: height / 2 + 2

    // Only the capsule takes the pointer. A plain object: an Item as the mask would be asked
    // through its own (empty) geometry, not this function, and the button would take no click.
    containmentMask: QtObject {
        function contains(point: point): bool {
            const r = control.height / 2
            const cx = Math.min(Math.max(point.x, r), control.width - r)
            const dx = point.x - cx, dy = point.y - r
            return dx * dx + dy * dy <= r * r
        }
    }

    background: Rectangle {
        radius: height / 2
        color: control.primary ? (control.destructive ? VelorPalette.destructive : VelorPalette.ink) : VelorPalette.subtleFill
        opacity: control.enabled ? (control.pressed ? 0.8 : 1) : 0.4
    }
    contentItem: Item {
        implicitHeight: contentRow.implicitHeight
        Row {
            id: contentRow
            anchors.centerIn: parent
            spacing: 6
            VelorSymbol {
                visible: control.symbol.length > 0
                symbol: control.symbol
                size: 14
                color: label.color
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                id: label
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: control.primary ? (control.destructive ? "white" : VelorPalette.onInk)
                                       : control.destructive ? VelorPalette.destructive : VelorPalette.primaryText
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    VelorPointingHand {}
}
