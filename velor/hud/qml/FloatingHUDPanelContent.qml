import QtQuick
import QtQuick.Window
import Velor

// The capsule panel's root: the capsule drawn from the published HUD state at 0.78 scale, the
// pill row above it while recording, the grow-in when the panel appears and the collapse when the
// controller closes it, and the basic recording tip requests.
Item {
    id: root
    property var hudState
    property string basicTipOwner
    property bool appeared: false

    readonly property bool isShown: appeared && !hudState.collapsing
    readonly property bool hasButtons: hudState.sceneHasCancel || hudState.sceneHasConfirm
    readonly property bool showsPillRow: CapsuleRules.showsPillRow(hudState.sceneIsProcessing, hudState.isMicWarming,
                                                                       hudState.sceneHasNotice, hasButtons)
    readonly property bool hasLanguageChip: hudState.sceneHasLanguageTap && hudState.languageCode !== undefined
                                            && hudState.languageCode !== null
    readonly property var languageChipTitle: hasLanguageChip ? hudState.languageChipTitle : null
    readonly property var statusText: hudState.subtitle !== undefined && hudState.subtitle !== null ? hudState.subtitle
                                                                                                    : hudState.sceneSubtitle
    readonly property real frameWidth: CapsuleRules.capsuleFrameWidth(hudState.sceneMaxWidth)
    readonly property string tipKey: showsPillRow ? CapsuleRules.modeKey(hudState.sceneMode) : ""
    readonly property bool windowVisible: Window.window ? Window.window.visible : false

    width: frameWidth + 68
    height: 166

    onWindowVisibleChanged: if (windowVisible && !appeared) { appeared = true; requestTip() }
    onTipKeyChanged: if (appeared) Qt.callLater(requestTip)
    Component.onDestruction: if (hudState) hudState.requestBasicTip(false, hudState.sceneMode, basicTipOwner)

    function requestTip() {
        if (hudState)
            hudState.requestBasicTip(showsPillRow, hudState.sceneMode, basicTipOwner)
    }

    readonly property var openCurve: [0.25, 0.6, 0.3, 1.0, 1, 1]
    readonly property var collapseCurve: [0.05, 0.6, 0.4, 0.95, 1, 1]

    Item {
        id: stage
        objectName: "stage"
        anchors.fill: parent
        anchors.margins: 34
        opacity: root.isShown ? 1 : 0
        Behavior on opacity {
            enabled: !root.isShown || root.hudState.openGrowSeconds > 0
            NumberAnimation {
                duration: root.isShown ? root.hudState.openGrowSeconds * 1000 : 200
                easing.type: Easing.BezierSpline
                easing.bezierCurve: root.isShown ? root.openCurve : root.collapseCurve
            }
        }

        Item {
            id: capsuleFrame
            objectName: "capsuleFrame"
            width: root.frameWidth
            height: 98
            anchors.centerIn: parent
            scale: root.isShown ? 0.78 : (root.appeared ? 0.468 : 0.39)
            Behavior on scale {
                enabled: !root.isShown || root.hudState.openGrowSeconds > 0
                NumberAnimation {
                    duration: root.isShown ? root.hudState.openGrowSeconds * 1000 : 200
                    easing.type: Easing.BezierSpline
                    easing.bezierCurve: root.isShown ? root.openCurve : root.collapseCurve
                }
            }

            ShortcutHUDView {
                id: capsuleView
                objectName: "capsuleView"
                anchors.centerIn: parent
                mode: root.hudState.sceneMode
                subtitle: root.statusText
                waveBars: root.hudState.waveBars
                isMicWarming: root.hudState.isMicWarming
                showsWaveform: root.hudState.sceneShowsWaveform
                isProcessing: root.hudState.sceneIsProcessing
                progressCompletionDuration: root.hudState.progressCompletionDuration
                progressAt: {
                    root.hudState.progressTimingRevision
                    return function(elapsed) { return root.hudState.progressAt(elapsed) }
                }
                statusMaxWidth: root.hudState.sceneMaxWidth
                statusLineLimit: root.hudState.sceneLineLimit
                chipTitle: root.showsPillRow ? null : root.languageChipTitle
                hasCancel: root.hudState.sceneHasCancel
                hasConfirm: root.hudState.sceneHasConfirm
                noticeMessage: root.hudState.sceneHasNotice ? root.hudState.sceneNoticeMessage : null
                noticeActionTitle: root.hudState.sceneNoticeActionTitle
                onCancel: root.hudState.runCancel()
                onConfirm: root.hudState.runConfirm()
                onLanguageTap: root.hudState.runLanguageTap()
                onNoticeAction: root.hudState.runNoticeAction()
                onProgressFilled: root.hudState.progressFilled()
            }
        }

        Loader {
            id: pillRowLoader
            objectName: "pillRow"
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height / 2 - 40 - height / 2
            // Built while it shows or fades; nothing of it exists otherwise.
            active: root.showsPillRow || opacity > 0
            opacity: root.showsPillRow ? 1 : 0
            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: root.collapseCurve }
            }
            sourceComponent: Row {
            spacing: 8

            Rectangle {
                id: statusPill
                objectName: "statusPill"
                property real shapeRadius: height / 2
                visible: root.languageChipTitle !== null || (root.statusText !== undefined && root.statusText !== null)
                width: pillContent.implicitWidth + 24
                height: 30
                radius: 15
                color: Qt.rgba(0, 0, 0, 0.88)
                Item {
                    id: pillContent
                    anchors.centerIn: parent
                    implicitWidth: root.languageChipTitle !== null ? pillChip.implicitWidth : pillText.implicitWidth
                    implicitHeight: 30
                    LanguageChipButton {
                        id: pillChip
                        anchors.fill: parent
                        visible: root.languageChipTitle !== null
                        title: root.languageChipTitle !== null ? root.languageChipTitle : ""
                        chipStyle: "recording"
                        onTapped: root.hudState.runLanguageTap()
                    }
                    Text {
                        id: pillText
                        anchors.centerIn: parent
                        visible: root.languageChipTitle === null
                        text: root.statusText !== undefined && root.statusText !== null ? root.statusText : ""
                        color: Qt.rgba(1, 1, 1, 0.92)
                        font.family: Qt.application.font.family
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                }
            }

            Rectangle {
                objectName: "knowledgePill"
                property real shapeRadius: height / 2
                visible: root.hudState.knowledgeAvailable && root.hudState.sceneHasKnowledgeToggle
                width: knowledge.implicitWidth + 20
                height: 30
                radius: 15
                color: Qt.rgba(0, 0, 0, 0.88)
                HUDKnowledgeToggle {
                    id: knowledge
                    anchors.centerIn: parent
                    checked: root.hudState.knowledgeEnabled
                    onToggled: checked => root.hudState.flipKnowledge(checked)
                    label: [
                        HUDSymbol { symbol: "books.vertical"; size: 13; color: Qt.rgba(1, 1, 1, 0.92) },
                        Text {
                            text: L10n.format("知识库")
                            color: Qt.rgba(1, 1, 1, 0.92)
                            font.family: Qt.application.font.family
                            font.pixelSize: 13
                            font.weight: Font.Medium
                        }
                    ]
                    InstantTooltip { text: L10n.format("这一次说说使用知识库") }
                }
            }
            }
        }
    }

    // What a screen reader is told of the panel (the HUD never takes the focus).
    Announcer {
        objectName: "announcer"
    }
}
