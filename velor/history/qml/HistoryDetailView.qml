import QtQuick
import QtQuick.Controls.Basic
import Velor

// One history entry in full, as a 560 × 520 sheet: its date and time with "完成" (also Escape),
// the input under "原文"/"提问" with the result under "译文"/"回答", an answer's markdown rendered,
// and "复制" (also Ctrl+C: copies and closes) with "反馈问题" when the feedback form is on.
Sheet {
    id: sheet
    required property HistoryPageModel page
    readonly property var detail: page.detail

    sheetWidth: 560
    sheetHeight: 520
    visible: page.detailOpen
    background: Rectangle { radius: 12; color: VelorPalette.macPageBackground; border.color: VelorPalette.hairline }

    contentItem: FocusScope {
        focus: true
        Keys.onEscapePressed: sheet.page.closeDetail()
        Shortcut { sequence: "Escape"; enabled: sheet.visible; onActivated: sheet.page.closeDetail() }
        Shortcut { sequence: "Ctrl+C"; enabled: sheet.visible; onActivated: sheet.page.copyFromDetail() }

        Column {
            anchors.fill: parent
            spacing: 0

            Item {
                width: parent.width
                height: 28 + 32
                Text {
                    objectName: "detailTitle"
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: sheet.detail.title || ""
                    textFormat: Text.PlainText
                    font.pixelSize: VelorPalette.headlineSize
                    font.weight: Font.Bold
                    color: VelorPalette.primaryText
                }
                CapsuleButton {
                    objectName: "doneButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    primary: true
                    text: L10n.format("完成")
                    onClicked: sheet.page.closeDetail()
                }
            }
            Rectangle { width: parent.width; height: 1; color: VelorPalette.hairline }

            VelorScrollView {
                id: scroll
                width: parent.width
                height: parent.height - 60 - 60 - 2
                Column {
                    x: 20; y: 20
                    width: scroll.width - 40
                    spacing: 12
                    bottomPadding: 20

                    Column {
                        visible: sheet.detail.showsInput === true
                        width: parent.width
                        spacing: 12
                        Text {
                            objectName: "inputLabel"
                            text: sheet.detail.inputLabel || ""
                            font.pixelSize: VelorPalette.captionSize
                            color: VelorPalette.secondaryText
                        }
                        TextEdit {
                            objectName: "inputText"
                            width: parent.width
                            text: sheet.detail.inputText || ""
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 13
                            color: VelorPalette.primaryText
                        }
                        Item {
                            width: parent.width; height: 9
                            Rectangle { y: 4; width: parent.width; height: 1; color: VelorPalette.hairline }
                        }
                        Text {
                            objectName: "resultLabel"
                            text: sheet.detail.resultLabel || ""
                            font.pixelSize: VelorPalette.captionSize
                            color: VelorPalette.secondaryText
                        }
                    }

                    AnswerMarkdownView {
                        objectName: "answerMarkdown"
                        visible: sheet.detail.markdown === true
                        width: parent.width
                        markdown: visible ? sheet.detail.resultText : ""
                        fontSize: 13
                        lineSpacing: 3
                    }
                    TextEdit {
                        objectName: "resultText"
                        visible: sheet.detail.markdown !== true
                        width: parent.width
                        text: sheet.detail.resultText || ""
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 13
                        color: VelorPalette.primaryText
                    }
                }
            }

            Rectangle { width: parent.width; height: 1; color: VelorPalette.hairline }
            Item {
                width: parent.width
                height: 60
                Row {
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    CapsuleButton {
                        objectName: "copyButton"
                        text: L10n.format("复制")
                        symbol: "square.on.square"
                        onClicked: sheet.page.copyFromDetail()
                    }
                    CapsuleButton {
                        objectName: "reportButton"
                        visible: sheet.page.feedbackEnabled
                        text: L10n.format("反馈问题")
                        symbol: "exclamationmark.bubble"
                        onClicked: sheet.page.reportFromDetail()
                    }
                }
            }
        }
    }
}
