import QtQuick
import Velor

// The local data container cannot be read: a warning line on the subtle fill.
Rectangle {
    implicitHeight: label.implicitHeight + 28
    radius: 14
    color: VelorPalette.subtleFill
    Row {
        id: label
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 28
        spacing: 8
        VelorSymbol { symbol: "exclamationmark.triangle"; size: 14; color: VelorPalette.secondaryText; anchors.verticalCenter: parent.verticalCenter }
        Text {
            objectName: "noticeText"
            width: parent.width - 22
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.Wrap
            text: qsTr("当前无法读取本地资料容器，请检查应用支持目录权限。")
            font.pixelSize: VelorPalette.calloutSize
            color: VelorPalette.secondaryText
        }
    }
}
