import QtQuick
import Velor

// The card at the top of the history page: the words of the last half year, active days, the
// current and longest streak, the "已同步" badge, and the usage heatmap of the same days, so what
// the caption "近半年" names is what the grid shows.
Item {
    id: card
    // {wordTotal, activeDays, currentStreak, longestStreak}: texts already formatted.
    property var stats: ({})
    property var usageByDay: ({})
    // The days the figures count, today's included.
    property int spanDays: 0

    implicitHeight: column.implicitHeight + 28

    CardBackground { anchors.fill: parent; cornerRadius: 18 }

    Column {
        id: column
        x: 14; y: 14
        width: parent.width - 28
        spacing: 12

        Item {
            width: parent.width
            height: Math.max(words.implicitHeight, figures.implicitHeight)

            Column {
                id: words
                spacing: 3
                // Read out as one figure: caption and value.
                Accessible.role: Accessible.StaticText
                Accessible.name: L10n.format("近半年") + " " + (card.stats.wordTotal || "")
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    text: L10n.format("近半年")
                    font.pixelSize: VelorPalette.captionSize
                    font.weight: Font.DemiBold
                    color: VelorPalette.secondaryText
                }
                Text {
                    objectName: "wordTotal"
                    text: card.stats.wordTotal || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    color: VelorPalette.primaryText
                }
            }

            Row {
                id: figures
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                Repeater {
                    model: [
                        { name: "activeDays", caption: L10n.format("活跃天数") },
                        { name: "currentStreak", caption: L10n.format("当前连续") },
                        { name: "longestStreak", caption: L10n.format("最长连续") }
                    ]
                    delegate: Item {
                        required property var modelData
                        width: figure.implicitWidth + 22
                        height: figure.implicitHeight
                        Column {
                            id: figure
                            spacing: 3
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData.caption + " " + (card.stats[modelData.name] || "")
                            Text {
                                text: modelData.caption
                                font.pixelSize: VelorPalette.captionSize
                                font.weight: Font.DemiBold
                                color: VelorPalette.secondaryText
                            }
                            Text {
                                objectName: modelData.name
                                text: card.stats[modelData.name] || ""
                                textFormat: Text.PlainText
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: VelorPalette.primaryText
                            }
                        }
                    }
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: badge.implicitWidth + 20
                    height: badge.implicitHeight + 10
                    radius: height / 2
                    color: VelorPalette.macSubtleFill
                    Accessible.role: Accessible.StaticText
                    Accessible.name: badge.text
                    Text {
                        id: badge
                        anchors.centerIn: parent
                        text: L10n.format("已同步")
                        font.pixelSize: VelorPalette.captionSize
                        font.weight: Font.DemiBold
                        color: VelorPalette.secondaryText
                    }
                }
            }
        }

        UsageHeatmap {
            objectName: "heatmap"
            width: parent.width
            usageByDay: card.usageByDay
            maxWeeks: 53
            spanDays: card.spanDays
            cell: 13
            spacing: 3
        }
    }
}
