import QtQuick
import QtQuick.Controls.Basic
import Velor

// The attached history record: its caption (time and kind), then a failed round's message in
// red, or its input (up to 3 lines) and its text (up to 8 lines, selectable) with the correction
// drawn as a diff; with a kept recording, the player's row: play/pause, progress, length.
Column {
    id: card
    // The form's view of the record (FeedbackFormModel.record).
    property var record: ({})
    property FeedbackRecordingPlayer player: null
    readonly property int footnoteSize: 11

    spacing: 8
    objectName: "recordCard"

    Text {
        objectName: "recordCaption"
        width: parent.width
        text: card.record.caption || ""
        textFormat: Text.PlainText
        font.pixelSize: card.footnoteSize
        color: VelorPalette.secondaryText
        elide: Text.ElideRight
    }
    Text {
        objectName: "recordFailedText"
        visible: card.record.failed === true
        width: parent.width
        text: card.record.failedText || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: VelorPalette.destructive
    }
    Text {
        objectName: "recordInput"
        visible: card.record.failed !== true && (card.record.input || "").length > 0
        width: parent.width
        text: card.record.input || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        font.pixelSize: 13
        color: VelorPalette.secondaryText
    }
    Item {
        visible: card.record.failed !== true
        width: parent.width
        // At most eight lines of the text show.
        height: Math.min(recordText.contentHeight, recordText.lineHeight * 8)
        clip: true
        TextEdit {
            id: recordText
            objectName: "recordText"
            readonly property real lineHeight: fontMetrics.lineSpacing
            width: parent.width
            textFormat: TextEdit.RichText
            text: FeedbackBridge.recordText(card.record.text || "", card.record.hasCorrected === true,
                                               card.record.corrected || "", VelorPalette.destructive, VelorPalette.positive)
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 13
            color: VelorPalette.primaryText
            selectionColor: VelorPalette.accent
            FontMetrics { id: fontMetrics; font: recordText.font }
        }
    }
    Row {
        objectName: "playerRow"
        visible: card.record.hasRecording === true && card.player !== null
        width: parent.width
        topPadding: 2
        spacing: 10
        PlainButton {
            id: playButton
            objectName: "playButton"
            ringRadius: 15
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 26
            implicitHeight: 26
            text: card.player && card.player.isPlaying ? L10n.format("暂停") : L10n.format("播放录音")
            Accessible.name: text
            background: Rectangle {
                radius: width / 2
                color: VelorPalette.primaryText
                opacity: playButton.pressed ? 0.8 : 1
            }
            contentItem: Item {
                VelorSymbol {
                    anchors.centerIn: parent
                    symbol: card.player && card.player.isPlaying ? "pause.fill" : "play.fill"
                    size: 11
                    color: VelorPalette.windowBackground
                }
            }
            onClicked: card.player.toggle(card.record.audioPath)
            VelorPointingHand {}
        }
        ProgressBar {
            id: progress
            objectName: "playProgress"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - playButton.width - parent.spacing - (durationLabel.visible ? durationLabel.width + parent.spacing : 0)
            from: 0
            to: 1
            value: card.player ? card.player.progress : 0
            background: Rectangle {
                implicitHeight: 4
                radius: 2
                color: VelorPalette.subtleFill
            }
            contentItem: Item {
                implicitHeight: 4
                Rectangle {
                    width: progress.visualPosition * parent.width
                    height: parent.height
                    radius: 2
                    color: VelorPalette.primaryText
                }
            }
        }
        Text {
            id: durationLabel
            objectName: "durationText"
            visible: card.player !== null && card.player.duration > 0
            anchors.verticalCenter: parent.verticalCenter
            text: card.player ? FeedbackBridge.durationText(card.player.duration) : ""
            textFormat: Text.PlainText
            font.pixelSize: card.footnoteSize
            color: VelorPalette.secondaryText
        }
    }
}
