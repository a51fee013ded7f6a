import QtQuick
import Velor

// The tour's closing page: the shortcuts just practised, what can be asked, further capabilities
// and the start button. Items tied to a feature switch are left out (without a gap) while it is
// off; `shown` is read once, when the page is built.
Item {
    id: page
    // {sayIt, translation, voiceAgent, knowledgeBase}: what the account's switches leave on.
    property var shown: ({ sayIt: true, translation: true, voiceAgent: true, knowledgeBase: true })
    signal start()
    readonly property Item defaultFocus: startButton

    readonly property string askKeys: OnboardingBridge.keyText("ask")

    component ShortcutRow: Item {
        id: shortcutRow
        property string keycap
        property string detail
        // One line when key cap, arrow and description fit; else the key cap above the rest.
        readonly property bool oneLine: cap.implicitWidth + 12 + arrow.width + 12 + detailText.implicitWidth <= width
        implicitHeight: oneLine ? Math.max(cap.implicitHeight, detailText.implicitHeight)
                                : cap.implicitHeight + 6 + detailText.implicitHeight
        // A key cap wider than the row wraps inside it: its words are the instruction.
        Rectangle {
            id: cap
            objectName: "keycap"
            implicitWidth: capText.implicitWidth + 16
            implicitHeight: capText.height + 6
            width: Math.min(implicitWidth, shortcutRow.width)
            height: implicitHeight
            y: shortcutRow.oneLine ? (shortcutRow.height - height) / 2 : 0
            radius: 6
            color: VelorPalette.macSubtleFill
            SpokenText {
                id: capText
                objectName: "keycapText"
                x: 8
                y: 3
                width: Math.min(implicitWidth, Math.max(0, shortcutRow.width - 16))
                text: shortcutRow.keycap
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                font.weight: Font.DemiBold
                font.family: "monospace"
                color: VelorPalette.primaryText
            }
        }
        VelorSymbol {
            id: arrow
            x: shortcutRow.oneLine ? cap.width + 12 : 0
            y: shortcutRow.oneLine ? (shortcutRow.height - height) / 2 : cap.height + 6 + (detailText.implicitHeight - height) / 2
            symbol: "arrow.right"
            size: 10
            color: VelorPalette.tertiaryText
        }
        SpokenText {
            id: detailText
            x: arrow.x + arrow.width + 12
            y: shortcutRow.oneLine ? (shortcutRow.height - height) / 2 : cap.height + 6
            width: shortcutRow.width - x
            text: shortcutRow.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: VelorPalette.secondaryText
        }
    }
    component ExampleRow: Row {
        property string example
        spacing: 8
        VelorSymbol { anchors.verticalCenter: parent.verticalCenter; symbol: "quote.opening"; size: 10; color: VelorPalette.accent }
        SpokenText { text: parent.example; textFormat: Text.PlainText; font.pixelSize: 13; color: VelorPalette.primaryText }
    }
    component CapabilityRow: Row {
        id: capability
        property string icon
        property string title
        property string detail
        spacing: 10
        Item {
            width: 20
            height: 18
            VelorSymbol { anchors.centerIn: parent; symbol: capability.icon; size: 14; color: VelorPalette.accent }
        }
        Column {
            width: capability.width - 30
            spacing: 2
            SpokenText { width: parent.width; text: capability.title; textFormat: Text.PlainText; font.pixelSize: 14; font.weight: Font.DemiBold; color: VelorPalette.primaryText; wrapMode: Text.Wrap }
            SpokenText { width: parent.width; text: capability.detail; textFormat: Text.PlainText; font.pixelSize: 12; color: VelorPalette.secondaryText; wrapMode: Text.Wrap }
        }
    }

    VelorScrollView {
        id: scroller
        objectName: "finishScroll"
        anchors.fill: parent
        horizontalContentMargin: 28

        Column {
            width: scroller.availableWidth
            spacing: 18
            bottomPadding: 16
            Item { width: 1; height: 18 - parent.spacing }
            TemplateImage {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "wordmark"
                color: VelorPalette.primaryText
                size: Qt.size(26 * 10 / 3, 26)
            }
            SpokenText {
                objectName: "finishTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                text: L10n.format("学会了，开口就行")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 24
                font.bold: true
                color: VelorPalette.primaryText
            }
            Column {
                objectName: "shortcutSummary"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 440)
                spacing: 10
                ShortcutRow { objectName: "dictateRow"; width: parent.width; keycap: L10n.format("轻按 {0}", [OnboardingBridge.keyText("dictate")]); detail: L10n.format("听写") }
                ShortcutRow { objectName: "askRow"; visible: page.shown.sayIt; width: parent.width; keycap: page.askKeys; detail: L10n.format("说说") }
                ShortcutRow { objectName: "translateRow"; visible: page.shown.translation; width: parent.width; keycap: OnboardingBridge.keyText("translate"); detail: L10n.format("翻译") }
                ShortcutRow { objectName: "voiceAgentRow"; visible: page.shown.voiceAgent; width: parent.width; keycap: OnboardingBridge.keyText("voiceDialog"); detail: L10n.format("Lumaro 语音对话") }
                ShortcutRow { objectName: "replyRow"; visible: page.shown.sayIt; width: parent.width; keycap: L10n.format("复制信息后 {0} 说「帮我回复」", [page.askKeys]); detail: L10n.format("多种回复可选") }
            }
            Rectangle {
                objectName: "examplesBox"
                visible: page.shown.sayIt
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 440)
                height: examples.implicitHeight + 24
                radius: 12
                color: VelorPalette.macSubtleFill
                Column {
                    id: examples
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 6
                    SpokenText { width: parent.width; text: L10n.format("还有更多 —— 按 {0}「说说」什么都能问:", [page.askKeys]); textFormat: Text.PlainText; wrapMode: Text.Wrap; font.pixelSize: 12; font.weight: Font.Medium; color: VelorPalette.secondaryText }
                    ExampleRow { example: L10n.format("明天上海天气怎么样") }
                    ExampleRow { example: L10n.format("附近有什么好吃的") }
                    ExampleRow { example: L10n.format("我这周有什么安排") }
                    ExampleRow { example: L10n.format("把我的档期发给对方") }
                    ExampleRow { example: L10n.format("什么是幸福者退让原则") }
                    ExampleRow { example: L10n.format("开票信息") }
                    ExampleRow { example: L10n.format("爸爸的邮寄地址") }
                }
            }
            Rectangle {
                objectName: "capabilitiesBox"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 440)
                height: capabilities.implicitHeight + 24
                radius: 12
                color: VelorPalette.macSubtleFill
                Column {
                    id: capabilities
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 12
                    SpokenText { text: L10n.format("还能这样用:"); textFormat: Text.PlainText; font.pixelSize: 12; font.weight: Font.Medium; color: VelorPalette.secondaryText }
                    CapabilityRow { objectName: "phrasesCapability"; width: parent.width; icon: "text.badge.plus"; title: L10n.format("常用语"); detail: L10n.format("把常说的信息存起来，随时一句话调出来插入。") }
                    CapabilityRow { objectName: "knowledgeCapability"; visible: page.shown.knowledgeBase; width: parent.width; icon: "books.vertical"; title: L10n.format("知识库"); detail: L10n.format("存进文档、剧本、Brief、方案，说说会自动作为上下文。") }
                    CapabilityRow { objectName: "imageCapability"; visible: page.shown.sayIt; width: parent.width; icon: "photo"; title: L10n.format("图片分析"); detail: L10n.format("复制一张图，按 {0} 说说帮你看图、识字、分析信息。", [page.askKeys]) }
                }
            }
            SpokenText {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                text: L10n.format("说话比打字快 4 倍，每周帮你省下约 6 小时。")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: VelorPalette.primaryText
            }
            Item {
                width: parent.width
                height: startButton.height + 16
                OnboardingButton {
                    id: startButton
                    objectName: "startButton"
                    anchors.centerIn: parent
                    text: L10n.format("开始用吧")
                    onClicked: page.start()
                }
            }
        }
    }
}
