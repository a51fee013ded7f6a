import QtQuick
import Velor

// The small spinner of a persona being saved: eight spokes fading round, turning while shown.
// Drawn and turned on the GUI thread, so a picture of the window shows it too.
Item {
    id: spinner
    property color color: VelorPalette.secondaryText

    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.Animation
    Accessible.name: L10n.format("正在保存")

    Item {
        anchors.fill: parent
        Repeater {
            model: 8
            Rectangle {
                required property int index
                x: (spinner.width - width) / 2
                width: Math.max(1.5, spinner.width * 0.13)
                height: spinner.height * 0.3
                radius: width / 2
                color: spinner.color
                opacity: 0.2 + 0.8 * index / 7
                transform: Rotation { origin.x: width / 2; origin.y: spinner.height / 2; angle: index * 45 }
            }
        }
        RotationAnimation on rotation {
            running: spinner.visible
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
        }
    }
}
