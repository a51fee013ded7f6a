import QtQuick
import QtQuick.Controls.Basic
import Velor

// The capture field of a shortcut row: the keycaps of every binding (a hairline between
// bindings), "按下组合键" while capturing (stronger fill, solid border), "未设置" with a dashed
// border when unbound. A click is `tapped`.
AbstractButton {
    id: field
    // One list of keycap labels per binding.
    property var keycaps: []
    property bool capturing: false
    // The row's action, first in the accessible name.
    property string actionTitle
    readonly property bool unbound: keycaps.length === 0
    readonly property color primary: VelorPalette.primaryText

    implicitHeight: 24
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: actionTitle + " " + (capturing ? qsTr("按下组合键") : (unbound ? qsTr("未设置") : keycaps.map(k => k.join(" + ")).join(", ")))

    background: Canvas {
        id: frame
        readonly property real fillOpacity: field.capturing ? (VelorPalette.dark ? 0.10 : 0.06)
                                                            : (field.unbound ? 0 : (VelorPalette.dark ? 0.07 : 0.05))
        onFillOpacityChanged: requestPaint()
        onWidthChanged: requestPaint()
        Connections { target: field; function onCapturingChanged() { frame.requestPaint() } function onUnboundChanged() { frame.requestPaint() } }
        readonly property bool dark: VelorPalette.dark
        onDarkChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = 6
            function shape(inset) {
                ctx.beginPath()
                ctx.roundedRect(inset, inset, width - 2 * inset, height - 2 * inset, r - inset, r - inset)
            }
            const p = field.primary
            if (fillOpacity > 0) {
                shape(0)
                ctx.fillStyle = Qt.rgba(p.r, p.g, p.b, fillOpacity)
                ctx.fill()
            }
            if (field.capturing || field.unbound) {
                shape(0.5)
                ctx.lineWidth = 1
                ctx.strokeStyle = Qt.rgba(p.r, p.g, p.b, field.capturing ? 0.32 : 0.18)
                ctx.setLineDash(field.capturing ? [] : [4, 3])
                ctx.stroke()
            }
        }
    }

    contentItem: Item {
        clip: true
        Row {
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Text {
                visible: field.capturing || field.unbound
                leftPadding: 4
                text: field.capturing ? qsTr("按下组合键") : qsTr("未设置")
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: field.capturing ? VelorPalette.secondaryText : VelorPalette.tertiaryText
            }
            Repeater {
                model: field.capturing ? [] : field.keycaps
                Row {
                    required property var modelData
                    required property int index
                    spacing: 6
                    Rectangle {
                        visible: index > 0
                        anchors.verticalCenter: parent.verticalCenter
                        width: 1
                        height: 14
                        color: VelorPalette.hairline
                    }
                    Repeater {
                        model: modelData
                        Rectangle {
                            required property string modelData
                            objectName: "keycap"
                            anchors.verticalCenter: parent.verticalCenter
                            width: label.implicitWidth + 12
                            height: 18
                            radius: 4
                            color: VelorPalette.subtleFill
                            Text {
                                id: label
                                anchors.centerIn: parent
                                text: parent.modelData
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: VelorPalette.primaryText
                            }
                        }
                    }
                }
            }
        }
    }

    // Assistive technology presses it like a click.
    Accessible.onPressAction: field.clicked()
    VelorPointingHand {}
    InstantTooltip {
        text: field.capturing ? L10n.format("按下新的快捷键，Esc 取消") : L10n.format("更改快捷键")
        edge: "bottom"
    }
}
