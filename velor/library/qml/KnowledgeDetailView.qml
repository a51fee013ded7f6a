import QtQuick
import QtQuick.Controls.Basic
import Velor

// One knowledge item in a sheet, 680 × 620: the title (it follows renames), the fact line, the
// processing state, the re-fetch line; the "more" menu (edit the title, re-fetch a web page,
// delete after a question) and the close button; then the address, the file name, the key-point
// summary (asked for when the item needs one; progress, the result, or a retry) and the text.
// Escape closes it whatever has the focus.
Sheet {
    id: sheet
    property KnowledgeDetailModel detail: null
    signal dismissed()

    function dismiss() {
        close()
        dismissed()
    }

    objectName: "knowledgeDetail"
    hangsFromTop: true
    sheetWidth: 680
    sheetHeight: 620
    focus: true
    Component.onCompleted: open()

    contentItem: Item {
        id: root
        focus: true
        Keys.onEscapePressed: sheet.dismiss()

        Item {
            id: header
            x: 22; y: 22
            width: parent.width - 44
            height: titleColumn.implicitHeight

            Column {
                id: titleColumn
                anchors.left: parent.left
                anchors.right: actions.left
                anchors.rightMargin: 16
                spacing: 6
                Text {
                    objectName: "detailTitle"
                    width: parent.width
                    text: sheet.detail ? sheet.detail.title : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: VelorPalette.primaryText
                    HoverHandler { id: titleHover }
                    PlainToolTip { objectName: "titleToolTip"; visible: titleHover.hovered; text: parent.text }
                }
                Text {
                    objectName: "metaLine"
                    width: parent.width
                    text: sheet.detail ? sheet.detail.metaLine : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: VelorPalette.calloutSize
                    color: VelorPalette.secondaryText
                }
                Row {
                    objectName: "statusLabel"
                    visible: sheet.detail !== null && sheet.detail.statusText.length > 0
                    spacing: 6
                    VelorSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "square.stack.3d.up"
                        size: 12
                        color: sheet.detail && sheet.detail.statusFailed ? VelorPalette.warningText : VelorPalette.secondaryText
                    }
                    Text {
                        text: sheet.detail ? sheet.detail.statusText : ""
                        textFormat: Text.PlainText
                        font.pixelSize: VelorPalette.calloutSize
                        color: sheet.detail && sheet.detail.statusFailed ? VelorPalette.warningText : VelorPalette.secondaryText
                    }
                }
                Row {
                    objectName: "refetchProgress"
                    visible: sheet.detail !== null && sheet.detail.isRefetching
                    spacing: 6
                    BusyIndicator { implicitWidth: 14; implicitHeight: 14; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: qsTr("重新抓取"); font.pixelSize: VelorPalette.calloutSize; color: VelorPalette.secondaryText }
                }
                Text {
                    objectName: "refetchMessage"
                    visible: sheet.detail !== null && !sheet.detail.isRefetching && sheet.detail.refetchMessage.length > 0
                    text: sheet.detail ? sheet.detail.refetchMessage : ""
                    textFormat: Text.PlainText
                    font.pixelSize: VelorPalette.calloutSize
                    color: VelorPalette.secondaryText
                }
            }

            Row {
                id: actions
                anchors.right: parent.right
                spacing: 8
                RowMoreMenu {
                    objectName: "detailMoreButton"
                    VelorMenuItem { objectName: "menu_edit"; text: L10n.format("编辑"); systemImage: "pencil"; onTriggered: titleEditor.active = true }
                    VelorMenuItem {
                        objectName: "menu_refetch"
                        visible: sheet.detail !== null && sheet.detail.kind === "url"
                        height: visible ? implicitHeight : 0
                        enabled: sheet.detail !== null && !sheet.detail.isRefetching
                        text: L10n.format("重新抓取")
                        systemImage: "arrow.clockwise"
                        onTriggered: sheet.detail.refetch()
                    }
                    DeleteMenuItem { objectName: "menu_delete"; divider: true; onTriggered: deletion.shown = true }
                }
                PlainButton {
                    objectName: "closeButton"
                    ringRadius: 16
                    implicitWidth: 28
                    implicitHeight: 28
                    Accessible.name: L10n.format("关闭")
                    background: null
                    contentItem: RowActionIcon { symbol: "xmark"; symbolColor: VelorPalette.secondaryText }
                    onClicked: sheet.dismiss()
                    VelorPointingHand {}
                    InstantTooltip { text: L10n.format("关闭"); edge: "bottom" }
                }
            }
        }

        Rectangle { id: divider; y: header.y + header.height + 22; width: parent.width; height: 1; color: VelorPalette.hairline }

        Column {
            id: cards
            x: 22
            y: divider.y + 23
            width: parent.width - 44
            height: parent.height - y - 22
            spacing: 18

            KnowledgeDetailField {
                id: urlCard
                objectName: "urlCard"
                visible: sheet.detail !== null && sheet.detail.url.length > 0
                width: parent.width
                title: "URL"
                value: sheet.detail ? sheet.detail.url : ""
            }
            KnowledgeDetailField {
                id: fileCard
                objectName: "fileCard"
                visible: sheet.detail !== null && sheet.detail.fileName.length > 0
                width: parent.width
                title: L10n.format("文件")
                value: sheet.detail ? sheet.detail.fileName : ""
            }

            Rectangle {
                id: summaryCard
                objectName: "summaryCard"
                visible: sheet.detail !== null && sheet.detail.kind !== "fileImage"
                width: parent.width
                height: summaryColumn.implicitHeight + 32
                radius: 16
                color: VelorPalette.subtleFill
                readonly property string state: sheet.detail ? sheet.detail.summaryState : ""
                Component.onCompleted: if (visible && sheet.detail) sheet.detail.appeared()
                Column {
                    id: summaryColumn
                    x: 16; y: 16
                    width: parent.width - 32
                    spacing: 8
                    Text { text: qsTr("要点总结"); font.pixelSize: VelorPalette.headlineSize; font.weight: Font.DemiBold; color: VelorPalette.primaryText }
                    TextEdit {
                        objectName: "summaryText"
                        visible: summaryCard.state === "summary"
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        text: visible ? sheet.detail.summary : ""
                        font.pixelSize: 13
                        color: VelorPalette.secondaryText
                    }
                    ScrollView {
                        objectName: "longSummary"
                        visible: summaryCard.state === "longSummary"
                        width: parent.width
                        height: visible ? Math.min(180, longText.implicitHeight) : 0
                        clip: true
                        ScrollBar.vertical: ThinScrollBar {}
                        PlainTextArea {
                            id: longText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            padding: 0
                            background: null
                            text: parent.visible ? sheet.detail.summary : ""
                            font.pixelSize: 13
                            color: VelorPalette.secondaryText
                        }
                    }
                    Text {
                        objectName: "notSummarizable"
                        visible: summaryCard.state === "notSummarizable"
                        text: qsTr("暂无正文，无法生成总结")
                        font.pixelSize: 13
                        color: VelorPalette.tertiaryText
                    }
                    Column {
                        visible: summaryCard.state === "failed"
                        width: parent.width
                        spacing: 2
                        PlainButton {
                            objectName: "retryButton"
                            implicitWidth: retryText.implicitWidth
                            implicitHeight: retryText.implicitHeight
                            Accessible.name: retryText.text
                            background: null
                            contentItem: Text {
                                id: retryText
                                text: qsTr("生成失败，点此重试")
                                font.pixelSize: 13
                                color: VelorPalette.warningText
                            }
                            onClicked: sheet.detail.retrySummary()
                            VelorPointingHand {}
                        }
                        Text {
                            objectName: "failureMessage"
                            visible: sheet.detail !== null && sheet.detail.failureMessage.length > 0
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: sheet.detail ? sheet.detail.failureMessage : ""
                            textFormat: Text.PlainText
                            font.pixelSize: VelorPalette.calloutSize
                            color: VelorPalette.secondaryText
                        }
                    }
                    Row {
                        objectName: "summaryProgress"
                        visible: summaryCard.state === "generating"
                        spacing: 8
                        BusyIndicator { implicitWidth: 14; implicitHeight: 14; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: qsTr("总结生成中…"); font.pixelSize: 13; color: VelorPalette.tertiaryText }
                    }
                }
            }

            Rectangle {
                objectName: "textCard"
                visible: sheet.detail !== null && sheet.detail.textState === "text"
                width: parent.width
                height: Math.max(80, cards.height - (urlCard.visible ? urlCard.height + cards.spacing : 0)
                                 - (fileCard.visible ? fileCard.height + cards.spacing : 0)
                                 - (summaryCard.visible ? summaryCard.height + cards.spacing : 0))
                radius: 16
                color: VelorPalette.subtleFill
                Text {
                    id: textHeading
                    x: 16; y: 16
                    text: qsTr("原文")
                    font.pixelSize: VelorPalette.headlineSize
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
                ScrollView {
                    id: textScroller
                    x: 16
                    y: textHeading.y + textHeading.height + 8
                    width: parent.width - 32
                    height: parent.height - y - 16
                    clip: true
                    ScrollBar.vertical: ThinScrollBar {}
                    PlainTextArea {
                        id: textView
                        objectName: "extractedText"
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        topPadding: 4
                        bottomPadding: 4
                        leftPadding: 0
                        rightPadding: 0
                        background: null
                        font.pixelSize: 13
                        color: VelorPalette.secondaryText
                        // Set only when the text differs, so the reader's place and selection stay.
                        function show(value) {
                            if (text === value)
                                return
                            text = value
                            cursorPosition = 0
                            textScroller.ScrollBar.vertical.position = 0
                        }
                        Component.onCompleted: if (sheet.detail) show(sheet.detail.displayedText)
                        Connections {
                            target: sheet.detail
                            function onDisplayedTextChanged() { textView.show(sheet.detail.displayedText) }
                        }
                    }
                }
            }
            KnowledgeDetailField {
                objectName: "contentCard"
                visible: sheet.detail !== null && sheet.detail.textState !== "text"
                width: parent.width
                title: L10n.format("内容")
                value: sheet.detail && sheet.detail.textState === "image" ? L10n.format("图片型资料，说说时会按页面图片引用。")
                                                                          : L10n.format("暂无可预览文本。")
            }
        }
    }

    Loader {
        id: titleEditor
        active: false
        sourceComponent: KnowledgeTitleEditorView {
            originalTitle: sheet.detail ? sheet.detail.title : ""
            onSaveRequested: title => sheet.detail.rename(title)
            onDismissed: titleEditor.active = false
        }
    }

    LibraryConfirmation {
        id: deletion
        objectName: "itemDeletion"
        title: qsTr("删除这条资料？")
        message: sheet.detail ? sheet.detail.title : ""
        onConfirmed: {
            shown = false
            sheet.detail.confirmDeletion()
        }
        onCancelled: shown = false
    }
}
