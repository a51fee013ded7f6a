import QtQuick
import Velor

// The memories card without memories.
Column {
    objectName: "memoriesEmpty"
    width: parent ? parent.width : implicitWidth
    topPadding: 22; bottomPadding: 22
    spacing: 10
    VelorSymbol { anchors.horizontalCenter: parent.horizontalCenter; symbol: "person.text.rectangle"; size: 30; color: VelorPalette.secondaryText }
    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("还没添加任何记忆")
        font.pixelSize: VelorPalette.headlineSize
        font.weight: Font.DemiBold
        color: VelorPalette.primaryText
    }
}
