import QtQuick
import Velor

// The recording capsule: one of six contents (notice, processing chip, shimmer, recording row
// with or without chip, status line) on a dark pill with its glow and thinking fill. Built from
// the published HUD state; owns no timers but those of its moving parts. Colours are fixed: it
// looks the same in the light and the dark appearance.
Item {
    id: view
    property int mode: 0
    property var subtitle: null
    property var waveBars: []
    property bool isMicWarming: false
    property bool showsWaveform: false
    property bool isProcessing: false
    property var progressCompletionDuration: null
    property var progressAt: function(elapsed) { return 0 }
    property real statusMaxWidth: 240
    property int statusLineLimit: 1
    property var chipTitle: null
    property bool hasCancel: false
    property bool hasConfirm: false
    property var noticeMessage: null
    property var noticeActionTitle: null
    signal cancel()
    signal confirm()
    signal languageTap()
    signal noticeAction()
    signal progressFilled()

    readonly property bool hasButtons: hasCancel || hasConfirm
    readonly property bool hasChip: chipTitle !== null && chipTitle !== undefined
    readonly property bool hasNotice: noticeMessage !== null && noticeMessage !== undefined
    readonly property int content: CapsuleRules.content(hasNotice, isProcessing, hasChip, hasButtons)
    readonly property string contentKey: CapsuleRules.contentKey(mode, subtitle, isProcessing, hasButtons, chipTitle,
                                                                    noticeMessage, noticeActionTitle)
    readonly property string modeText: L10n.format(CapsuleRules.modeKey(mode))
    readonly property string statusText: subtitle !== null && subtitle !== undefined ? subtitle : modeText
    readonly property string shimmerText: subtitle !== null && subtitle !== undefined ? subtitle : L10n.format("思考中")
    // The glow layers show only while recording: not processing, with controls, not warming.
    readonly property bool glowAllowed: !isProcessing && hasButtons && !isMicWarming
    readonly property bool glowEnabled: glowAllowed && CapsuleRules.glowEnabled(mode, CapsuleRules.revision)
    readonly property var glowColors: glowEnabled ? CapsuleRules.glowColors(mode, CapsuleRules.revision) : []

    implicitWidth: capsule.width
    implicitHeight: capsule.height

    readonly property var contentCurve: [0.05, 0.6, 0.4, 0.95, 1, 1]

    SoftShadow {
        anchors.centerIn: capsule
        anchors.verticalCenterOffset: 12
        width: capsule.width + 2 * margin
        height: capsule.height + 2 * margin
        margin: 44
        blurRadius: 22
        color: Qt.rgba(0, 0, 0, 0.28)
    }

    Item {
        id: capsule
        objectName: "capsule"
        property real shapeRadius: height / 2
        anchors.centerIn: parent
        width: Math.max(height, (body.item ? body.item.implicitWidth : 36) + 8)
        height: Math.max(44, (body.item ? body.item.implicitHeight : 36) + 8)
        Behavior on width { id: widthMotion; enabled: false; NumberAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: view.contentCurve } }
        Behavior on height { enabled: widthMotion.enabled; NumberAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: view.contentCurve } }

        Accessible.role: Accessible.Grouping
        Accessible.name: view.modeText

        Rectangle {
            objectName: "capsuleFill"
            anchors.fill: parent
            radius: height / 2
            color: VelorPalette.capsuleFill
        }
        CapsuleGlowHighlight {
            objectName: "glowHighlight"
            anchors.fill: parent
            visible: view.glowColors.length > 0
            colors: view.glowColors
            opacity: CapsuleRules.highlightOpacity(view.waveBars)
        }
        CapsuleGlowCanvas {
            objectName: "glowCanvas"
            anchors.fill: parent
            active: view.glowEnabled
            colors: view.glowColors
            bars: view.waveBars
            modeKey: ["dictate", "translate", "ask", "refine"][view.mode]
        }
        Loader {
            objectName: "progressFill"
            anchors.fill: parent
            active: view.isProcessing
            sourceComponent: ThinkingProgressFill {
                progressAt: view.progressAt
                completionDuration: view.progressCompletionDuration
                onFilled: view.progressFilled()
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: "transparent"
            border.color: Qt.rgba(1, 1, 1, 0.18)
            border.width: 1
        }
        Loader {
            id: body
            objectName: "body"
            anchors.centerIn: parent
            sourceComponent: [noticeContent, processingChipContent, shimmerContent, recordingChipContent,
                              recordingContent, statusContent][view.content]
            onLoaded: {
                item.opacity = 0
                enter.restart()
            }
            NumberAnimation { id: enter; target: body.item; property: "opacity"; to: 1; duration: 200
                              easing.type: Easing.BezierSpline; easing.bezierCurve: view.contentCurve }
        }
    }
    // The first size is taken at once; later changes of the content animate.
    onContentKeyChanged: widthMotion.enabled = true
    Timer { interval: 0; running: true; onTriggered: widthMotion.enabled = true }

    Component {
        id: noticeContent
        CapsuleNoticeRow {
            objectName: "content-notice"
            message: view.hasNotice ? view.noticeMessage : ""
            actionTitle: view.noticeActionTitle
            onAction: view.noticeAction()
        }
    }
    Component {
        id: processingChipContent
        Item {
            objectName: "content-processingChip"
            implicitWidth: CapsuleRules.processingChipWidth(view.chipTitle) + 20
            implicitHeight: 36
            LanguageChipButton {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                title: view.chipTitle
                chipStyle: "processing"
                onTapped: view.languageTap()
            }
        }
    }
    Component {
        id: shimmerContent
        Item {
            objectName: "content-shimmer"
            implicitWidth: CapsuleRules.shimmerWidth(view.shimmerText) + 20
            implicitHeight: 36
            ShimmerText {
                anchors.fill: parent
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                text: view.shimmerText
            }
        }
    }
    Component {
        id: recordingChipContent
        Row {
            objectName: "content-recordingChip"
            spacing: 10
            CircleButton { anchors.verticalCenter: parent.verticalCenter; symbol: "xmark"; hasAction: view.hasCancel; onActivated: view.cancel() }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 5
                WaveDots {
                    visible: view.showsWaveform
                    anchors.horizontalCenter: parent.horizontalCenter
                    bars: view.waveBars
                    warming: view.isMicWarming
                }
                LanguageChipButton {
                    width: CapsuleRules.recordingChipWidth(view.chipTitle)
                    height: implicitHeight
                    title: view.chipTitle
                    chipStyle: "recording"
                    onTapped: view.languageTap()
                }
            }
            CircleButton { anchors.verticalCenter: parent.verticalCenter; symbol: "checkmark"; isLight: true; hasAction: view.hasConfirm; onActivated: view.confirm() }
        }
    }
    Component {
        id: recordingContent
        Row {
            objectName: "content-recording"
            spacing: 4
            CircleButton { objectName: "cancelButton"; symbol: "xmark"; hasAction: view.hasCancel; onActivated: view.cancel() }
            Item {
                width: 62
                height: 36
                WaveDots {
                    visible: view.showsWaveform
                    anchors.centerIn: parent
                    bars: view.waveBars
                    warming: view.isMicWarming
                }
            }
            CircleButton { objectName: "confirmButton"; symbol: "checkmark"; isLight: true; hasAction: view.hasConfirm; onActivated: view.confirm() }
        }
    }
    Component {
        id: statusContent
        Item {
            objectName: "content-status"
            implicitWidth: CapsuleRules.statusTextWidth(view.statusText, view.statusMaxWidth, view.statusLineLimit) + 24
            implicitHeight: Math.max(36, label.implicitHeight)
            Text {
                id: label
                x: 12
                width: parent.width - 24
                anchors.verticalCenter: parent.verticalCenter
                text: view.statusText
                // Read out as the capsule's status: an error message is only ever shown here.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                color: Qt.rgba(1, 1, 1, 0.86)
                font.family: Qt.application.font.family
                font.pixelSize: 15
                font.weight: Font.DemiBold
                wrapMode: view.statusLineLimit > 1 ? Text.Wrap : Text.NoWrap
                maximumLineCount: view.statusLineLimit
                horizontalAlignment: Text.AlignHCenter
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 12
                elide: Text.ElideRight
            }
        }
    }
}
