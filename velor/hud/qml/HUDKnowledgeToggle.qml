import QtQuick
import Velor

// The capsule's knowledge switch: its label and a 30 × 18 track whose knob sits trailing when on.
Item {
    id: toggle
    property bool checked: false
    property alias label: labelRow.children
    signal toggled(bool checked)

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.name: L10n.format("知识库")

    Row {
        id: row
        spacing: 8
        Row { id: labelRow; anchors.verticalCenter: parent.verticalCenter; spacing: 4 }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 30
            height: 18
            radius: 9
            color: toggle.checked ? "white" : Qt.rgba(1, 1, 1, 0.24)
            Rectangle {
                width: 14
                height: 14
                radius: 7
                y: 2
                x: toggle.checked ? parent.width - width - 2 : 2
                color: toggle.checked ? "black" : "white"
            }
        }
    }
    TapHandler { onTapped: toggle.toggled(!toggle.checked) }
    VelorPointingHand {}
}
