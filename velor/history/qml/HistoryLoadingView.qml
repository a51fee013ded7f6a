import QtQuick
import QtQuick.Controls.Basic
import Velor

// While the first entries load: a small spinner and "正在同步历史..." centred on a card at least
// 260 px high.
Item {
    implicitHeight: Math.max(260, row.implicitHeight)
    CardBackground { anchors.fill: parent; cornerRadius: 22 }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 10
        BusyIndicator { width: 16; height: 16; running: true; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.format("正在同步历史...")
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: VelorPalette.secondaryText
        }
    }
}
