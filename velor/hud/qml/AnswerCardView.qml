import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velor

// The answer card: header (logo, title or language chip, spinner or copy and insert, close), the
// answer's selectable text with the knowledge detail and the copied tip over it, and the
// knowledge-sources line. Built from the published HUD state; what the controls do is the card's
// (AnswerHUDView). The panel around it is 68 px larger than the card and follows its height. A
// screen reader finds the card as one group named for its kind, and is told the card's text as it
// shows (through the announcer, outside the group; the HUD never takes the focus).
Item {
    id: root
    property var hudState
    property var card
    // Without a compositing manager the panel is cut to the card and nothing shows through it.
    property bool translucent: true
    property bool isHoveringLanguage: false

    readonly property bool hasLanguage: hudState.languageCode !== undefined && hudState.languageCode !== null
    readonly property bool showsChip: card.hasLanguageTap && hasLanguage
    readonly property bool hasDetail: hudState.resultDetail !== undefined && hudState.resultDetail !== null
                                      && hudState.resultDetail.length > 0
    readonly property bool hasKnowledgeLine: hudState.knowledgeSourcesLine !== undefined && hudState.knowledgeSourcesLine !== null
    readonly property bool showsKnowledgeDetail: hudState.showingKnowledgeSources && hudState.knowledgeSourcesDetail !== undefined
                                                 && hudState.knowledgeSourcesDetail !== null
    readonly property color labelColor: VelorPalette.primaryText
    readonly property color secondaryColor: VelorPalette.secondaryText

    width: 628
    height: hudState.resultCardHeight + 68

    SoftShadow {
        anchors.centerIn: surface
        anchors.verticalCenterOffset: 14
        width: surface.width + 2 * margin
        height: surface.height + 2 * margin
        margin: 34
        radius: 24
        blurRadius: 24
        color: Qt.rgba(0, 0, 0, 0.22)
        visible: root.translucent
    }

    Rectangle {
        id: surface
        objectName: "cardSurface"
        property real shapeRadius: 24
        anchors.centerIn: parent
        width: 560
        height: root.hudState.resultCardHeight
        radius: 24
        color: root.translucent ? Qt.rgba(VelorPalette.pageBackground.r, VelorPalette.pageBackground.g, VelorPalette.pageBackground.b, 0.96)
                                : VelorPalette.pageBackground
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.18)

        Accessible.role: Accessible.Grouping
        Accessible.name: root.card.accessibilityLabel

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: 20
            spacing: 14

            RowLayout {
                id: header
                objectName: "cardHeader"
                Layout.fillWidth: true
                Layout.preferredHeight: 34
                spacing: 10

                TemplateImage {
                    name: "menubar-logo"
                    size: Qt.size(20, 20)
                    color: root.labelColor
                    Accessible.ignored: true
                }

                // The chip replaces the title and the detail line.
                Item {
                    id: chip
                    objectName: "languageChip"
                    visible: root.showsChip
                    Layout.leftMargin: -10
                    Layout.preferredHeight: 30
                    Layout.preferredWidth: chipRow.implicitWidth + 20
                    Layout.maximumWidth: 320
                    Accessible.role: Accessible.Button
                    Accessible.name: chipTitle.text
                    Accessible.description: L10n.format("翻译目标语言")
                    // Hidden, it leaves the tree (a button without a name otherwise).
                    Accessible.ignored: !visible

                    Rectangle {
                        anchors.fill: parent
                        radius: height / 2
                        color: root.isHoveringLanguage || root.hudState.languageListOpen ? VelorPalette.hoverFill : "transparent"
                    }
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 5
                        Text {
                            id: chipTitle
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, 320 - 20 - 16)
                            text: root.showsChip ? root.card.chipTitle(root.hudState.languageCode) : ""
                            font.pixelSize: 15
                            font.weight: Font.DemiBold
                            color: root.labelColor
                            maximumLineCount: 1
                            fontSizeMode: Text.HorizontalFit
                            minimumPixelSize: 12
                            elide: Text.ElideRight
                        }
                        HUDSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "chevron.up.chevron.down"
                            size: 11
                            color: root.secondaryColor
                        }
                    }
                    HoverHandler { onHoveredChanged: root.isHoveringLanguage = hovered }
                    TapHandler { onTapped: root.card.tapLanguage() }
                    VelorPointingHand {}
                    InstantTooltip { text: L10n.format("翻译目标语言"); edge: "bottom" }
                }

                Column {
                    id: titleColumn
                    objectName: "titleColumn"
                    visible: !root.showsChip
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        width: parent.width
                        text: root.card.title
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: root.labelColor
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    Text {
                        objectName: "detailLine"
                        visible: root.hasDetail
                        width: parent.width
                        text: root.hasDetail ? root.hudState.resultDetail : ""
                        font.pixelSize: VelorPalette.captionSize + 1
                        color: root.secondaryColor
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                }

                Item {
                    Layout.fillWidth: root.showsChip
                    Layout.minimumWidth: 8
                    Layout.preferredWidth: 8
                }

                BusyIndicator {
                    objectName: "spinner"
                    visible: root.hudState.answerStreaming
                    running: visible
                    Layout.preferredWidth: 34
                    Layout.preferredHeight: 34
                    padding: 8
                }

                CardCircleButton {
                    objectName: "copyButton"
                    visible: !root.hudState.answerStreaming
                    symbol: "square.on.square"
                    help: L10n.format("复制选中段或全文")
                    accessibleName: L10n.format("复制")
                    onActivated: root.card.copy()
                }
                CardCircleButton {
                    objectName: "insertButton"
                    visible: !root.hudState.answerStreaming
                    symbol: "text.insert"
                    help: L10n.format("插入选中段或全文到当前应用")
                    accessibleName: L10n.format("插入")
                    onActivated: root.card.insert()
                }

                Item {
                    objectName: "closeButton"
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 34
                    Accessible.role: Accessible.Button
                    Accessible.name: L10n.format("关闭")
                    HUDSymbol {
                        anchors.centerIn: parent
                        symbol: "xmark"
                        size: 14
                        color: root.labelColor
                    }
                    TapHandler { onTapped: root.card.close() }
                    VelorPointingHand {}
                    InstantTooltip { text: L10n.format("关闭"); edge: "bottom" }
                }
            }

            // The answer text.
            Item {
                id: textArea
                objectName: "textArea"
                Layout.fillWidth: true
                Layout.fillHeight: true

                Rectangle {
                    anchors.fill: parent
                    radius: 16
                    color: VelorPalette.card
                }

                Flickable {
                    id: flick
                    objectName: "answerScroll"
                    anchors.fill: parent
                    clip: true
                    contentWidth: width
                    contentHeight: edit.height
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ThinScrollBar {}

                    function showEnd() { contentY = Math.max(0, contentHeight - height) }

                    TextEdit {
                        id: edit
                        objectName: "answerText"
                        width: flick.width
                        height: Math.max(implicitHeight, flick.height)
                        readOnly: true
                        selectByMouse: true
                        persistentSelection: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        // 12 px inset and the 5 px line padding on each side: the text is 486 px wide.
                        leftPadding: 17
                        rightPadding: 17
                        topPadding: 14
                        bottomPadding: 14
                        font.pixelSize: 15
                        color: root.labelColor
                        selectionColor: Qt.rgba(VelorPalette.accent.r, VelorPalette.accent.g, VelorPalette.accent.b, 0.3)
                        selectedTextColor: root.labelColor
                        // The answer's text is the text element's name.
                        Accessible.role: Accessible.StaticText
                        Accessible.name: writer.shownText

                        SelectableTextView {
                            id: writer
                            document: edit.textDocument
                            view: edit
                            reader: root.card.selectionReader
                            text: root.hudState.answerText
                            markdown: root.hudState.answerMarkdown
                            streaming: root.hudState.answerStreaming
                            color: root.labelColor
                            onScrollToEnd: Qt.callLater(flick.showEnd)
                        }
                    }
                }

                // The knowledge detail over the answer.
                Rectangle {
                    objectName: "knowledgeDetail"
                    anchors.fill: parent
                    visible: root.showsKnowledgeDetail
                    radius: 16
                    color: VelorPalette.card
                    Flickable {
                        id: detailFlick
                        anchors.fill: parent
                        clip: true
                        contentWidth: width
                        contentHeight: detailText.height
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ThinScrollBar { policy: ScrollBar.AlwaysOn }
                        TextEdit {
                            id: detailText
                            width: detailFlick.width
                            padding: 14
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            text: root.showsKnowledgeDetail ? root.hudState.knowledgeSourcesDetail : ""
                            font.pixelSize: 13
                            color: root.secondaryColor
                        }
                    }
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 16
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(VelorPalette.hairline.r, VelorPalette.hairline.g, VelorPalette.hairline.b, VelorPalette.hairline.a * 0.65)
                }

                // The copied tip, 12 px above the bottom; 6 px lower and clear while hidden.
                Rectangle {
                    id: copiedTip
                    objectName: "copiedTip"
                    readonly property bool shown: root.hudState.copiedTipShown
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: shown ? 12 : 6
                    width: tipText.implicitWidth + 28
                    height: 28
                    radius: 14
                    color: VelorPalette.card
                    border.width: 1
                    border.color: Qt.rgba(VelorPalette.hairline.r, VelorPalette.hairline.g, VelorPalette.hairline.b, VelorPalette.hairline.a * 0.65)
                    opacity: shown ? 1 : 0
                    // Shown at once; hidden with a 0.2 s ease-in.
                    Behavior on opacity { enabled: !copiedTip.shown; NumberAnimation { duration: 200; easing.type: Easing.InQuad } }
                    Behavior on anchors.bottomMargin { enabled: !copiedTip.shown; NumberAnimation { duration: 200; easing.type: Easing.InQuad } }
                    Accessible.ignored: !shown
                    Accessible.role: Accessible.StaticText
                    Accessible.name: tipText.text
                    Text {
                        id: tipText
                        anchors.centerIn: parent
                        text: L10n.format("已复制")
                        font.pixelSize: VelorPalette.captionSize + 1
                        font.weight: Font.DemiBold
                        color: root.labelColor
                    }
                }
            }

            // The knowledge-sources line.
            Item {
                id: knowledgeLine
                objectName: "knowledgeLine"
                visible: root.hasKnowledgeLine
                Layout.fillWidth: true
                Layout.topMargin: -6
                Layout.preferredHeight: 16
                Accessible.role: Accessible.Button
                Accessible.name: lineText.text
                Accessible.ignored: !visible
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    spacing: 5
                    HUDSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: root.hudState.showingKnowledgeSources ? "chevron.down" : "books.vertical"
                        size: 11
                        color: root.secondaryColor
                    }
                    Text {
                        id: lineText
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 16
                        text: root.hasKnowledgeLine ? root.hudState.knowledgeSourcesLine : ""
                        font.pixelSize: VelorPalette.captionSize + 1
                        color: root.secondaryColor
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                }
                TapHandler { onTapped: root.card.toggleKnowledgeSources() }
                VelorPointingHand {}
                InstantTooltip { text: L10n.format("点按查看用到的那几段") }
            }
        }

        // The language list floats over the card, 40 px in and 56 px down.
        Item {
            id: languageListSlot
            objectName: "languageListSlot"
            x: 40
            y: 56
            visible: root.card.hasLanguageTap && root.hudState.languageListOpen && root.hasLanguage
            width: languageList.width
            height: languageList.height

            TranslateLanguageList {
                id: languageList
                selectedCode: root.hasLanguage ? root.hudState.languageCode : "auto"
                opaque: true
                onPicked: code => root.card.pickLanguage(code)
            }
        }
    }

    Announcer {
        objectName: "announcer"
    }
}
