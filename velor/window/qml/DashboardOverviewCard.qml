import QtQuick
import QtQuick.Layouts
import Velor

// The usage overview: the header with the share button, the all-time total counting up to its
// new value in 0.3 s, and three tiles (dictation time, time saved, speed) with their icons when
// the row has room for them, without them otherwise.
Item {
    id: card
    objectName: "overviewCard"
    required property DashboardModel model

    implicitHeight: stack.implicitHeight + 40
    implicitWidth: stack.implicitWidth + 40

    CardBackground { anchors.fill: parent; cornerRadius: 22 }

    ColumnLayout {
        id: stack
        anchors.fill: parent
        anchors.margins: 20
        spacing: 18

        RowLayout {
            Layout.fillWidth: true
            DashboardCardLabel { text: L10n.format("使用概览"); symbol: "waveform" }
            Item { Layout.fillWidth: true }
            PlainButton {
                id: share
                objectName: "shareButton"
                implicitWidth: shareRow.implicitWidth + 20
                implicitHeight: shareRow.implicitHeight + 10
                Accessible.name: L10n.format("分享")
                onClicked: card.model.shareUsage()
                Rectangle {
                    anchors.fill: parent
                    radius: height / 2
                    color: VelorPalette.quietFill
                }
                Row {
                    id: shareRow
                    anchors.centerIn: parent
                    spacing: 3
                    VelorSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "square.and.arrow.up"
                        size: 10
                        color: VelorPalette.secondaryText
                    }
                    Text {
                        text: L10n.format("分享")
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        color: VelorPalette.secondaryText
                    }
                }
                VelorPointingHand {}
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6
            CountUpText {
                id: total
                objectName: "totalCharacters"
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                value: card.model.totalCharacters
                Behavior on value {
                    enabled: card.model.animatesChanges
                    NumberAnimation { duration: 300; easing.type: Easing.OutQuad }
                }
                format: function (n) { return L10n.follow(card.model.charactersText(n)) }
                // Shrinks down to 0.72 of its size when the card is too narrow for the figure.
                pixelSize: Math.round(Math.max(26 * 0.72, Math.min(26, 26 * stack.width / Math.max(totalMetrics.width, 1))))
                weight: Font.Bold
                // The figure a screen reader reads is the total, not each number it counts
                // through; and on an element of its own, as the count's `value` would reach
                // the bridge as value changes of a text, which it refuses with a warning each.
                Item {
                    anchors.fill: parent
                    Accessible.role: Accessible.StaticText
                    Accessible.name: L10n.follow(card.model.charactersText(Math.round(card.model.totalCharacters)))
                }
            }
            TextMetrics {
                id: totalMetrics
                font.pixelSize: 26
                font.weight: Font.Bold
                text: total.text
            }
            Text {
                text: L10n.format("已经通过 Velor 听写")
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: VelorPalette.secondaryText
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: VelorPalette.hairline
        }

        // The tiles with their icons when those fit the width, without them otherwise.
        RowLayout {
            id: tiles
            objectName: "tiles"
            // Decided after the layout pass that set the width: a tile's icon appearing during
            // that pass would not move the tile's texts.
            property bool showsIcons: true
            Binding on showsIcons { value: tiles.implicitWidthWithIcons <= tiles.width; delayed: true }
            readonly property real implicitWidthWithIcons: dictateTile.textWidth + savedTile.textWidth + speedTile.textWidth
                                                            + 3 * (30 + 10) + 2 * 0.5 + 4 * 14
            Layout.fillWidth: true
            spacing: 14
            DashboardTile {
                id: dictateTile
                objectName: "dictateTimeTile"
                Layout.fillWidth: true
                showsIcon: tiles.showsIcons
                symbol: "clock"
                figure: L10n.follow(card.model.dictateTimeText)
                label: L10n.format("听写时间")
            }
            DashboardTileSeparator {}
            DashboardTile {
                id: savedTile
                objectName: "savedTimeTile"
                Layout.fillWidth: true
                showsIcon: tiles.showsIcons
                symbol: "hourglass"
                figure: L10n.follow(card.model.savedTimeText)
                label: L10n.format("节省时间")
            }
            DashboardTileSeparator {}
            DashboardTile {
                id: speedTile
                objectName: "speedTile"
                Layout.fillWidth: true
                showsIcon: tiles.showsIcons
                symbol: "speedometer"
                figure: L10n.follow(card.model.speedText)
                label: L10n.format("平均语速")
            }
        }
    }
}
