import QtQuick
import Velor

// A number that counts: shows format(n) for `value` rounded to a whole number (halves away from
// zero). Animate `value` (Behavior, NumberAnimation) and the text runs through the numbers in
// between. Digits keep a fixed width, so the text does not jitter while it counts.
Item {
    id: root
    property real value: 0
    property var format: function (n) { return String(n) }
    property int pixelSize: 24
    property int weight: Font.DemiBold
    property color color: VelorPalette.primaryText

    readonly property int roundedValue: value < 0 ? -Math.round(-value) : Math.round(value)
    readonly property string text: root.format(roundedValue)

    implicitWidth: row.implicitWidth
    implicitHeight: digitMetrics.height

    FontMetrics {
        id: digitMetrics
        font.pixelSize: root.pixelSize
        font.weight: root.weight
    }
    readonly property real digitWidth: {
        let widest = 0
        for (let d = 0; d < 10; ++d)
            widest = Math.max(widest, digitMetrics.advanceWidth(String(d)))
        return Math.ceil(widest)
    }

    Row {
        id: row
        Repeater {
            model: root.text.split("")
            delegate: Text {
                required property string modelData
                readonly property bool digit: modelData >= "0" && modelData <= "9"
                width: digit ? root.digitWidth : implicitWidth
                horizontalAlignment: Text.AlignHCenter
                text: modelData
                textFormat: Text.PlainText
                font.pixelSize: root.pixelSize
                font.weight: root.weight
                color: root.color
            }
        }
    }
}
