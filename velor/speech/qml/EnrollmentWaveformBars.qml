import QtQuick
import Velor

// The level bars of a voice-print recording: one capsule per level, 3 × scale wide and
// (level × 26 + 2) × scale high, the newest on the right, in a row 28 × scale high.
Row {
    id: bars
    property EnrollmentWaveform waveform
    property real scale: 1
    property color color: VelorPalette.primaryText

    spacing: 3 * scale
    height: 28 * scale
    Accessible.ignored: true

    Repeater {
        model: bars.waveform ? bars.waveform.levels : []
        Rectangle {
            required property real modelData
            anchors.verticalCenter: parent.verticalCenter
            width: 3 * bars.scale
            height: (modelData * 26 + 2) * bars.scale
            radius: width / 2
            color: bars.color
        }
    }
}
