import QtQuick
import QtQuick.Controls.Basic
import Velor

// The skills page while the list is fetched: a small spinner and "正在同步技能..." on a card.
Item {
    objectName: "skillsLoading"
    width: parent ? parent.width : implicitWidth
    implicitHeight: 260
    CardBackground { anchors.fill: parent; radius: 22 }
    Row {
        anchors.centerIn: parent
        spacing: 10
        BusyIndicator { width: 16; height: 16; running: true; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("正在同步技能...")
            color: VelorPalette.secondaryText
            font.pixelSize: 13
        }
    }
}
