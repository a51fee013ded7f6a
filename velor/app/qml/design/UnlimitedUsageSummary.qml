import QtQuick
import Velor

// The usage summary of an account without a limit: "字数不限" with the characters used today and
// this week.
Column {
    property double dailyUsed: 0
    property double weeklyUsed: 0
    spacing: 6
    Text {
        text: L10n.format("字数不限")
        textFormat: Text.PlainText
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: VelorPalette.primaryText
    }
    Row {
        spacing: 16
        Text {
            objectName: "dailyUsed"
            text: L10n.format("今日已用 {0} 字", [L10n.formatNumber(parent.parent.dailyUsed)])
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: VelorPalette.secondaryText
        }
        Text {
            objectName: "weeklyUsed"
            text: L10n.format("本周已用 {0} 字", [L10n.formatNumber(parent.parent.weeklyUsed)])
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: VelorPalette.secondaryText
        }
    }
}
