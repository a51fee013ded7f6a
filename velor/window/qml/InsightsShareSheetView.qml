import QtQuick
import QtQuick.Controls.Basic as T
import Velor

// The insights share sheet over the main window: the card, "换一句", "复制" and "另存为…". It is
// open while InsightsSharePresenter has a current sheet.
Sheet {
    id: sheetView
    readonly property InsightsShareSheet sheet: InsightsSharePresenter.current

    objectName: "insightsShareSheet"
    sheetWidth: 400
    sheetHeight: 20 + 26 + 16 + 480 + 16 + 28 + 20
    visible: sheet !== null
    background: Rectangle {
        radius: 12
        color: VelorPalette.pageBackground
        border.width: 1
        border.color: VelorPalette.hairline
    }

    contentItem: Item {
        // 20 px inside the sheet on every side: the loader sizes the column to itself.
        Loader {
            id: content
            anchors.fill: parent
            anchors.margins: 20
            active: sheetView.sheet !== null
            sourceComponent: Column {
                id: column
                readonly property InsightsShareSheet sheet: sheetView.sheet
                spacing: 16
                Keys.onEscapePressed: column.sheet.close()
                Keys.onReturnPressed: saveButton.clicked()
                Keys.onEnterPressed: saveButton.clicked()
                // The sheet's keyboard comes into the column (its first control) as it opens.
                focus: true

                // Header row.
                Item {
                    width: parent.width
                    height: 26
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.format("我的 Velor")
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.Bold
                        color: VelorPalette.primaryText
                    }
                    PlainButton {
                        objectName: "closeButton"
                        ringRadius: 15
                        anchors.right: parent.right
                        width: 26
                        height: 26
                        Accessible.name: L10n.format("关闭")
                        onClicked: column.sheet.close()
                        contentItem: Item {
                            VelorSymbol {
                                anchors.centerIn: parent
                                symbol: "xmark"
                                size: 12
                                color: VelorPalette.secondaryText
                            }
                        }
                        VelorPointingHand {}
                    }
                }

                // The card, with its rounded corners and shadow.
                Item {
                    width: 360
                    height: 480
                    // The shared card shadow (a pre-rendered nine-patch), 5 down.
                    BorderImage {
                        x: -36
                        y: 5 - 36
                        width: parent.width + 72
                        height: parent.height + 72
                        source: DesignBridge.artworkSource("card-shadow.png")
                        border { left: 94; top: 94; right: 94; bottom: 94 }
                        opacity: 0.12
                        Accessible.ignored: true
                    }
                    InsightsCardView {
                        objectName: "insightsCard"
                        anchors.fill: parent
                        sheet: column.sheet
                        cornerRadius: 14
                    }
                }

                // Buttons.
                Row {
                    width: parent.width
                    height: 28
                    spacing: 10
                    InsightsShareButton {
                        id: shuffleButton
                        objectName: "shuffleButton"
                        visible: column.sheet.canShuffle
                        // Copy and save keep their titles; this one gives way where all three do
                        // not fit.
                        compact: fullWidth + copyButton.width + saveButton.width + 3 * parent.spacing > parent.width
                        text: L10n.format("换一句")
                        symbol: "arrow.triangle.2.circlepath"
                        onClicked: column.sheet.shuffle()
                    }
                    Item {
                        height: 1
                        width: parent.width - copyButton.width - saveButton.width
                               - (shuffleButton.visible ? shuffleButton.width + 3 * parent.spacing : 2 * parent.spacing)
                    }
                    InsightsShareButton {
                        id: copyButton
                        objectName: "copyButton"
                        text: L10n.format("复制")
                        symbol: "square.on.square"
                        statuses: [{ name: "copied", text: L10n.format("已复制"), symbol: "checkmark" },
                                   { name: "copyFailed", text: L10n.format("复制失败"), symbol: "exclamationmark.circle" }]
                        visibleStatus: column.sheet.copyStatus
                        onClicked: column.sheet.copyCard()
                    }
                    InsightsShareButton {
                        id: saveButton
                        objectName: "saveButton"
                        text: L10n.format("另存为…")
                        symbol: "square.and.arrow.down"
                        statuses: [{ name: "saved", text: L10n.format("已保存"), symbol: "checkmark" },
                                   { name: "saveFailed", text: L10n.format("保存失败"), symbol: "exclamationmark.circle" }]
                        visibleStatus: column.sheet.saveStatus
                        onClicked: column.sheet.saveCard()
                    }
                }
            }
        }
    }
}
