import QtQuick
import QtQuick.Controls.Basic as T
import QtQuick.Layouts
import Velor

// The speaker-focus row of the settings page: the switch with its two-line label, the buttons
// to record the voice print again or delete it, a spinner while busy, the last failure, the
// delete confirmation and the voice-print sheet. Shown only where speaker focus is available.
ColumnLayout {
    id: page
    property SpeakerFocusSettings settings: SpeakerFocusSettings {}
    // Read while drawing so the model's values are asked again after each change made here.
    readonly property bool focusOn: settings.revision >= 0 && settings.focusOn

    objectName: "speakerFocusRow"
    spacing: 8
    // Leaving the page (hidden or gone) stops an installation or recording under way.
    onVisibleChanged: if (!visible) settings.cancelEnrollment()
    Component.onDestruction: settings.cancelEnrollment()

    RowLayout {
        id: focusRow
        objectName: "speakerFocusLine"
        Layout.fillWidth: true
        Layout.topMargin: 11
        Layout.bottomMargin: 11
        spacing: 24
        opacity: page.settings.busy ? 0.38 : 1
        enabled: !page.settings.busy

        SettingsRowLabel {
            Layout.alignment: Qt.AlignTop
            title: L10n.format("声纹识别")
            detail: L10n.format("多人说话时，只认你的声音")
        }
        SettingsToggle {
            objectName: "speakerFocusSwitch"
            Layout.alignment: Qt.AlignTop
            text: L10n.format("声纹识别")
            on: page.focusOn
            onToggledTo: value => page.settings.setFocusEnabled(value)
        }
    }

    RowLayout {
        visible: page.focusOn
        CapsuleButton {
            objectName: "rerecordButton"
            text: L10n.format("重新录入声纹")
            enabled: !page.settings.busy
            onClicked: page.settings.rerecord()
        }
        CapsuleButton {
            objectName: "deleteVoicePrintButton"
            text: L10n.format("删除声纹")
            enabled: !page.settings.busy
            onClicked: page.settings.confirmsDeletion = true
        }
    }

    T.BusyIndicator {
        visible: page.settings.busy
        running: visible
        implicitWidth: 16
        implicitHeight: 16
    }

    Text {
        Layout.fillWidth: true
        visible: page.settings.hasError
        text: page.settings.error
        font.pixelSize: VelorPalette.captionSize
        color: VelorPalette.secondaryText
        wrapMode: Text.Wrap
    }

    // The delete confirmation.
    Sheet {
        id: deletion
        objectName: "voicePrintDeletion"
        sheetWidth: 320
        sheetHeight: 150
        visible: page.settings.confirmsDeletion
        contentItem: ColumnLayout {
            spacing: 12
            Text {
                Layout.margins: 20
                Layout.bottomMargin: 0
                text: L10n.format("删除声纹")
                font.pixelSize: VelorPalette.headlineSize
                font.weight: Font.DemiBold
                color: VelorPalette.primaryText
            }
            Text {
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.fillWidth: true
                text: L10n.format("删除后将关闭声纹识别。")
                color: VelorPalette.secondaryText
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Layout.margins: 20
                Layout.topMargin: 0
                CapsuleButton {
                    objectName: "cancelDeletionButton"
                    text: L10n.format("取消")
                    onClicked: page.settings.confirmsDeletion = false
                }
                CapsuleButton {
                    objectName: "confirmDeletionButton"
                    primary: true
                    text: L10n.format("删除声纹")
                    onClicked: page.settings.deleteVoicePrint()
                }
            }
            // Escape is "取消"'s key.
            Shortcut {
                sequence: "Escape"
                enabled: deletion.visible
                onActivated: page.settings.confirmsDeletion = false
            }
        }
    }

    // The voice-print sheet.
    Sheet {
        id: enrollmentSheet
        objectName: "speakerFocusSheet"
        sheetWidth: 420
        sheetHeight: Math.max(255, sheetContent.implicitHeight + 60)
        visible: page.settings.showsEnrollment
        contentItem: Item {
            ColumnLayout {
                id: sheetContent
                anchors.fill: parent
                anchors.margins: 30
                spacing: 20

                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.format("录入声纹")
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }

                // The status area.
                Item {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 48
                    Column {
                        anchors.centerIn: parent
                        spacing: 4
                        visible: page.settings.recording
                        EnrollmentWaveformBars {
                            anchors.horizontalCenter: parent.horizontalCenter
                            waveform: page.settings.waveform
                        }
                        T.ProgressBar {
                            objectName: "enrollmentProgress"
                            width: 240
                            from: 0
                            to: 1
                            value: page.settings.progress
                            Accessible.name: L10n.format("正在录入声纹")
                        }
                    }
                    T.BusyIndicator {
                        anchors.centerIn: parent
                        visible: page.settings.busy && !page.settings.recording
                        running: visible
                        Accessible.name: L10n.format("正在保存声纹…")
                    }
                    Image {
                        id: remoteMicrophone
                        anchors.centerIn: parent
                        width: 46
                        height: 46
                        fillMode: Image.PreserveAspectFit
                        visible: !page.settings.busy && source != ""
                        source: page.settings.microphoneImageSource(VelorPalette.primaryText)
                        Accessible.ignored: true
                    }
                    TemplateImage {
                        anchors.centerIn: parent
                        visible: !page.settings.busy && remoteMicrophone.source == ""
                        name: "CapsuleMicActive"
                        color: VelorPalette.primaryText
                        size: Qt.size(46, 46)
                        Accessible.ignored: true
                    }
                }

                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.format("按平时的距离读 15 秒")
                    font.pixelSize: VelorPalette.headlineSize
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
                Text {
                    Layout.fillWidth: true
                    text: L10n.format("今天出门时，我看见路边的小店已经开门了。我买了一杯热茶，在窗边坐了一会儿。等雨停了，我打算沿着河边走回家，顺路买点水果。")
                    wrapMode: Text.Wrap
                    color: VelorPalette.primaryText
                }
                Text {
                    objectName: "enrollmentNotice"
                    Layout.fillWidth: true
                    text: page.settings.hasError ? page.settings.error : L10n.format("声纹模板保存在本机。")
                    wrapMode: Text.Wrap
                    color: VelorPalette.secondaryText
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    CapsuleButton {
                        objectName: "enrollmentCancel"
                        text: L10n.format("取消")
                        onClicked: page.settings.dismissEnrollment()
                    }
                    CapsuleButton {
                        objectName: "enrollmentStart"
                        primary: true
                        text: L10n.format("录入声纹")
                        enabled: !page.settings.busy
                        onClicked: page.settings.enrollPressed()
                    }
                }
            }
            Shortcut {
                sequences: [StandardKey.Cancel]
                enabled: enrollmentSheet.visible
                onActivated: page.settings.dismissEnrollment()
            }
            Shortcut {
                sequences: ["Return", "Enter"]
                enabled: enrollmentSheet.visible && !page.settings.busy
                onActivated: page.settings.enrollPressed()
            }
        }
    }
}
