import QtQuick
import QtQuick.Controls.Basic
import Velor

// The capture field of a shortcut row: the keycaps of every binding (a hairline between
// bindings, or a line each where they do not fit side by side), "按下组合键" while capturing
// (stronger fill, solid border), "未设置" with a dashed border when unbound. A click is `tapped`.
PlainButton {
    id: field
    // One list of keycap labels per binding.
    property var keycaps: []
    property bool capturing: false
    // The row's action, first in the accessible name.
    property string actionTitle
    readonly property bool unbound: keycaps.length === 0
    readonly property color primary: VelorPalette.primaryText

    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: actionTitle + " " + (capturing ? qsTr("按下组合键") : (unbound ? qsTr("未设置") : keycaps.map(k => k.join(" + ")).join(", ")))

    background: Canvas {
        id: frame
        readonly property real fillOpacity: field.capturing ? (VelorPalette.dark ? 0.10 : 0.06)
                                                            : (field.unbound ? 0 : (VelorPalette.dark ? 0.07 : 0.05))
        onFillOpacityChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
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

    // A keycap is as wide as its label and 12 px more. Every binding on one line, with a hairline
    // between them, while they fit; otherwise one binding per line, so the field grows and every
    // key stays readable (a binding wider than the field is drawn smaller, never broken).
    FontMetrics { id: capMetrics; font.pixelSize: 12; font.weight: Font.DemiBold }
    function capWidth(label) { return Math.ceil(capMetrics.advanceWidth(label)) + 12 }
    function bindingWidth(caps) {
        let total = 0
        for (let i = 0; i < caps.length; ++i)
            total += capWidth(caps[i]) + (i > 0 ? 6 : 0)
        return total
    }
    readonly property real lineWidth: {
        let total = 0
        for (let i = 0; i < keycaps.length; ++i)
            total += bindingWidth(keycaps[i]) + (i > 0 ? 13 : 0)
        return total
    }
    readonly property real capsRoom: width - 8
    readonly property bool oneLine: capturing || unbound || lineWidth <= capsRoom
    implicitHeight: oneLine ? 24 : lines.implicitHeight + 6

    component Keycap: Rectangle {
        id: cap
        required property string label
        objectName: "keycap"
        width: field.capWidth(label)
        height: 18
        radius: 4
        color: VelorPalette.subtleFill
        Text {
            anchors.centerIn: parent
            text: cap.label
            textFormat: Text.PlainText
            font: capMetrics.font
            color: VelorPalette.primaryText
        }
    }

    contentItem: Item {
        clip: true
        Row {
            objectName: "bindingsLine"
            visible: field.oneLine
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
                model: field.capturing || !field.oneLine ? [] : field.keycaps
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
                        Keycap { required property string modelData; label: modelData; anchors.verticalCenter: parent.verticalCenter }
                    }
                }
            }
        }
        Column {
            id: lines
            objectName: "bindingLines"
            visible: !field.oneLine
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Repeater {
                model: field.oneLine ? [] : field.keycaps
                // One line per binding, never broken: a binding wider than the field is drawn
                // smaller to fit, so its keys never read as another binding.
                Item {
                    id: bindingLine
                    required property var modelData
                    readonly property real fit: Math.min(1, field.capsRoom / Math.max(1, field.bindingWidth(modelData)))
                    objectName: "bindingLine"
                    width: field.capsRoom
                    height: Math.ceil(18 * fit)
                    Row {
                        objectName: "bindingKeys"
                        spacing: 6
                        scale: bindingLine.fit
                        transformOrigin: Item.TopLeft
                        Repeater {
                            model: bindingLine.modelData
                            Keycap { required property string modelData; label: modelData }
                        }
                    }
                }
            }
        }
    }

    VelorPointingHand {}
    InstantTooltip {
        text: field.capturing ? L10n.format("按下新的快捷键，Esc 取消") : L10n.format("更改快捷键")
        edge: "bottom"
    }
}
