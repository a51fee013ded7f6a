import QtQuick
import QtQuick.Layouts
import Velor

// The quota card: for an account without limits only the unlimited summary; otherwise the header
// "额度" and, once the record is there, today's and this week's usage against their limits, each
// with its usage bar (until then "正在同步使用额度…").
Item {
    id: card
    objectName: "quotaCard"
    required property DashboardModel model
    readonly property string quotaState: model.quotaState

    implicitHeight: stack.implicitHeight + 32
    implicitWidth: stack.implicitWidth + 40

    CardBackground { anchors.fill: parent; cornerRadius: 22 }

    ColumnLayout {
        id: stack
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 16
        spacing: 10

        UnlimitedUsageSummary {
            objectName: "unlimitedSummary"
            visible: card.quotaState === "unlimited"
            dailyUsed: card.model.dailyUsed
            weeklyUsed: card.model.weeklyUsed
        }

        RowLayout {
            objectName: "quotaHeader"
            visible: card.quotaState !== "unlimited"
            Layout.fillWidth: true
            DashboardCardLabel { text: L10n.format("额度"); symbol: "gauge.with.needle" }
            Item { Layout.fillWidth: true }
        }

        Text {
            objectName: "quotaSyncing"
            visible: card.quotaState === "syncing"
            text: L10n.format("正在同步使用额度…")
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.calloutSize
            color: VelorPalette.secondaryText
        }

        DashboardQuotaRow {
            objectName: "dailyRow"
            visible: card.quotaState === "limited"
            Layout.fillWidth: true
            title: L10n.format("今日用量")
            usage: L10n.follow(card.model.dailyUsageText)
            ratio: card.model.dailyRatio
            animated: card.model.animatesChanges
        }
        DashboardQuotaRow {
            objectName: "weeklyRow"
            visible: card.quotaState === "limited"
            Layout.fillWidth: true
            title: L10n.format("本周用量")
            usage: L10n.follow(card.model.weeklyUsageText)
            ratio: card.model.weeklyRatio
            animated: card.model.animatesChanges
        }
    }
}
