import QtQuick
import QtQuick.Controls.Basic
import Velor

// The page reads its data: a small spinner and "正在读取资料..." on a card at least 260 px tall.
Item {
    implicitHeight: 260
    CardBackground { anchors.fill: parent; cornerRadius: 22 }
    Row {
        anchors.centerIn: parent
        spacing: 10
        BusyIndicator {
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 16
            implicitHeight: 16
            running: true
        }
        Text {
            objectName: "loadingText"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("正在读取资料...")
            font.pixelSize: 13
            color: VelorPalette.secondaryText
        }
    }
}
