import QtQuick
import QtQuick.Controls.Basic as T
import Velor

// One practice page of the tour: the user presses the shortcut of the action taught and speaks;
// the round's text arrives in the editor, which holds the keyboard focus. A round with the
// expected action arms the step and the next change of the text solves it; a round with another
// action shows a hint instead.
Item {
    id: page
    property int step: 2
    property QtObject session
    signal continueTour()
    signal skip()

    readonly property PracticeStepModel model: practice
    readonly property color green: "#34C759"

    PracticeStepModel {
        id: practice
        objectName: "practiceModel"
        step: page.step
        session: page.session
    }
    Component.onCompleted: {
        practice.reset()
        // On the next turn, so the editor exists in its window when it takes the focus; the
        // buttons are then laid out where the HUD may come over them.
        Qt.callLater(() => {
            editor.forceActiveFocus()
            OnboardingBridge.keepClearOfHUD(buttons)
        })
    }

    Column {
        x: 28
        width: page.width - 56
        spacing: 14
        Item { width: 1; height: 4 }
        Text {
            objectName: "title"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, parent.width)
            text: practice.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 20
            font.bold: true
            color: VelorPalette.primaryText
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 470)
            text: practice.guide
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: VelorPalette.secondaryText
        }
        Rectangle {
            objectName: "sampleBlock"
            visible: practice.sample !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 470)
            height: sampleText.implicitHeight + 20
            radius: 8
            color: VelorPalette.macSubtleFill
            Text {
                id: sampleText
                x: 10
                y: 10
                width: parent.width - 20
                text: practice.sample
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: VelorPalette.secondaryText
            }
        }
        Rectangle {
            objectName: "messageBlock"
            visible: practice.copyMessage !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 470)
            height: messageColumn.implicitHeight + 24
            radius: 8
            color: VelorPalette.macSubtleFill
            Column {
                id: messageColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                Text {
                    text: L10n.format("对方发来:")
                    textFormat: Text.PlainText
                    font.pixelSize: VelorPalette.captionSize
                    color: VelorPalette.secondaryText
                }
                Text {
                    width: parent.width
                    text: practice.copyMessage
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: VelorPalette.primaryText
                }
                PlainButton {
                    id: copyButton
                    objectName: "copyButton"
                    width: parent.width
                    implicitHeight: copyRow.implicitHeight + 14
                    text: copyLabel.text
                    onClicked: practice.copyToPasteboard()
                    background: Rectangle {
                        radius: 8
                        color: practice.copied ? Qt.rgba(page.green.r, page.green.g, page.green.b, 0.16) : VelorPalette.macInk
                    }
                    contentItem: Item {
                        Row {
                            id: copyRow
                            x: 12
                            y: 7
                            width: parent.width - 24
                            spacing: 6
                            VelorSymbol {
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: practice.copied ? "checkmark.circle.fill" : "square.on.square"
                                size: 13
                                color: copyLabel.color
                            }
                            Text {
                                id: copyLabel
                                objectName: "copyLabel"
                                width: parent.width - 19
                                text: practice.copied ? practice.copiedText : L10n.format("① 复制这句")
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: practice.copied ? page.green : VelorPalette.macOnInk
                            }
                        }
                    }
                    VelorPointingHand {}
                }
            }
        }
        Rectangle {
            objectName: "editorFrame"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, 470)
            height: 110
            radius: 10
            color: VelorPalette.macCardFill
            border.width: 1
            border.color: practice.succeeded ? page.green : VelorPalette.macHairline
            T.ScrollView {
                anchors.fill: parent
                anchors.margins: 6
                // Tab leaves it for the page's buttons.
                PlainTextArea {
                    id: editor
                    objectName: "practiceEditor"
                    padding: 0
                    leftPadding: 0
                    text: practice.text
                    onTextChanged: if (text !== practice.text) practice.text = text
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 14
                    color: VelorPalette.primaryText
                    selectByMouse: true
                    background: null
                }
            }
        }
        Row {
            objectName: "statusLine"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 5
            readonly property string kind: practice.succeeded ? "celebrate" : (practice.correctiveHint !== "" ? "hint" : "placeholder")
            VelorSymbol {
                anchors.verticalCenter: parent.verticalCenter
                visible: parent.kind !== "placeholder"
                symbol: parent.kind === "celebrate" ? "checkmark.circle.fill" : "exclamationmark.triangle.fill"
                size: 13
                color: parent.kind === "celebrate" ? page.green : "#FF9500"
            }
            Text {
                objectName: "statusText"
                width: Math.min(implicitWidth, 470 - 18)
                text: parent.kind === "celebrate" ? practice.celebrate
                    : parent.kind === "hint" ? practice.correctiveHint
                    : L10n.format("点上面的框让它聚焦，再按快捷键说话")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: parent.kind === "celebrate" ? 14 : 12
                font.weight: parent.kind === "celebrate" ? Font.DemiBold : (parent.kind === "hint" ? Font.Medium : Font.Normal)
                color: parent.kind === "celebrate" ? page.green : (parent.kind === "hint" ? "#FF9500" : VelorPalette.tertiaryText)
            }
        }
    }

    Row {
        id: buttons
        objectName: "stepButtons"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 22
        spacing: 12
        PlainButton {
            id: skipButton
            objectName: "skipStepButton"
            text: L10n.format("跳过这步")
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: skipLabel.implicitWidth + 8
            implicitHeight: 28
            contentItem: Text {
                id: skipLabel
                text: skipButton.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 13
                color: VelorPalette.secondaryText
            }
            background: null
            onClicked: page.skip()
            VelorPointingHand {}
        }
        OnboardingButton {
            objectName: "nextButton"
            labelWidth: 160
            enabled: practice.succeeded
            text: L10n.format("下一步")
            onClicked: page.continueTour()
        }
    }
}
