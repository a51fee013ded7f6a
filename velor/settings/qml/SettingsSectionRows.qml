import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velor

// The rows of one section of the settings page, by the section's key: the interface language and
// translation target, live captions, offline dictation, the dictation-context switch, the three
// text switches, the audio rows with the microphone picker, and the application rows.
ColumnLayout {
    id: rows
    property SettingsPageModel model
    property string sectionKey

    Layout.fillWidth: true
    spacing: 0

    // --- language
    Loader {
        objectName: "rows_language"
        Layout.fillWidth: true
        active: rows.sectionKey === "language"
        visible: active
        sourceComponent: ColumnLayout {
            spacing: 0
            SettingsRow {
                objectName: "interfaceLanguageRow"
                title: L10n.format("界面语言")
                detail: L10n.format("界面显示语言")
                SettingsPicker {
                    objectName: "interfaceLanguagePicker"
                    accessibleName: L10n.format("界面语言")
                    options: L10n.follow(rows.model.interfaceLanguageOptions.map(o => ({value: o.code, title: o.name})))
                    selection: L10n.choice
                    onPicked: value => rows.model.chooseInterfaceLanguage(value)
                }
            }
            SettingsRow {
                objectName: "translationTargetRow"
                visible: rows.model.translationShown
                title: L10n.format("翻译目标语言")
                detail: L10n.format("未指定语言时的默认")
                SettingsPicker {
                    objectName: "translationTargetPicker"
                    accessibleName: L10n.format("翻译目标")
                    options: L10n.follow(rows.model.translationTargetOptions.map(o => ({value: o.code, title: o.name})))
                    selection: rows.model.translationTarget
                    onPicked: value => rows.model.translationTarget = value
                }
            }
        }
    }

    // --- captions
    Loader {
        objectName: "rows_captions"
        Layout.fillWidth: true
        active: rows.sectionKey === "captions"
        visible: active
        sourceComponent: ColumnLayout {
            spacing: 0
            SettingsRow {
                objectName: "liveCaptionsRow"
                title: L10n.format("实时字幕")
                detail: L10n.format("边说边出个大概，别担心结果")
                SettingsToggle {
                    objectName: "liveCaptionsSwitch"
                    text: L10n.format("实时字幕")
                    // Whether the device captions the language changes with the language.
                    on: L10n.follow(rows.model.voiceCaptions)
                    onToggledTo: value => rows.model.voiceCaptions = value
                }
            }
            Text {
                objectName: "captionsUnavailable"
                // The extra argument is read only so that a change of the stored switch updates this.
                visible: L10n.follow(rows.model.captionsUnavailable, rows.model.voiceCaptions)
                Layout.fillWidth: true
                text: L10n.format("当前语言暂不支持实时字幕")
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: VelorPalette.calloutSize
                color: VelorPalette.secondaryText
            }
        }
    }

    // --- offline dictation
    Loader {
        objectName: "rows_onDeviceDictation"
        Layout.fillWidth: true
        active: rows.sectionKey === "onDeviceDictation"
        visible: active
        sourceComponent: ColumnLayout {
            spacing: 0
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                SettingsRow {
                    objectName: "offlineDictationRow"
                    disabled: rows.model.preparingOffline
                    title: L10n.format("离线听写")
                    detail: L10n.format("本机识别，原样输入：只认得本机已装语音模型的语言（美式英语），不如在线识别准确")
                    SettingsToggle {
                        objectName: "offlineDictationSwitch"
                        text: L10n.format("离线听写")
                        on: rows.model.offlineDictation
                        onToggledTo: value => rows.model.setOfflineDictation(value)
                    }
                }
                BusyIndicator {
                    objectName: "offlinePreparing"
                    visible: rows.model.preparingOffline
                    running: visible
                    implicitWidth: 18
                    implicitHeight: 18
                }
                Text {
                    objectName: "offlineUnavailable"
                    visible: rows.model.offlineUnavailable
                    Layout.fillWidth: true
                    text: L10n.format("当前语言暂不支持离线听写")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: VelorPalette.calloutSize
                    color: VelorPalette.secondaryText
                }
            }
        }
    }

    // --- dictation context (rebuilt with each change, so it reads the stored value again)
    Loader {
        objectName: "rows_recognition"
        Layout.fillWidth: true
        active: rows.sectionKey === "recognition"
        visible: active
        sourceComponent: ColumnLayout {
            spacing: 0
            Repeater {
                model: rows.model.historyHintsShown ? [rows.model.voicePreferenceRevision] : []
                delegate: SettingsRow {
                    objectName: "dictationContextRow"
                    title: L10n.format("联系上下文")
                    detail: L10n.format("参考你最近说的几句，用词更准")
                    SettingsToggle {
                        objectName: "dictationContextSwitch"
                        text: L10n.format("联系上下文")
                        on: rows.model.historyHints
                        onToggledTo: value => rows.model.setHistoryHints(value)
                    }
                }
            }
        }
    }

    // --- text formatting
    Loader {
        objectName: "rows_dictationText"
        Layout.fillWidth: true
        active: rows.sectionKey === "dictationText"
        visible: active
        sourceComponent: ColumnLayout {
            spacing: 0
            SettingsRow {
                objectName: "cjkLatinSpaceRow"
                title: L10n.format("混排时保留空格")
                detail: L10n.format("保留汉字与英文字母、数字之间的空格")
                SettingsToggle {
                    objectName: "cjkLatinSpaceSwitch"
                    text: L10n.format("混排时保留空格")
                    on: rows.model.dictationCjkLatinSpace
                    onToggledTo: value => rows.model.dictationCjkLatinSpace = value
                }
            }
            SettingsRow {
                objectName: "joinerRow"
                disabled: rows.model.joinerDisabled
                title: L10n.format("续说时补标点")
                detail: L10n.format("接着上一句往下说时，在开头补上逗号")
                SettingsToggle {
                    objectName: "joinerSwitch"
                    text: L10n.format("续说时补标点")
                    on: rows.model.dictationJoiner
                    onToggledTo: value => rows.model.dictationJoiner = value
                }
            }
            SettingsRow {
                objectName: "noPunctuationRow"
                title: L10n.format("空格代替标点")
                detail: L10n.format("听写结果不出标点，用空格隔开")
                SettingsToggle {
                    objectName: "noPunctuationSwitch"
                    text: L10n.format("空格代替标点")
                    on: rows.model.dictationNoPunctuation
                    onToggledTo: value => rows.model.dictationNoPunctuation = value
                }
            }
        }
    }

    // --- audio
    Loader {
        objectName: "rows_audio"
        Layout.fillWidth: true
        active: rows.sectionKey === "audio"
        visible: active
        sourceComponent: ColumnLayout {
            spacing: 0
            SettingsRow {
                objectName: "microphoneRow"
                title: L10n.format("麦克风")
                detail: L10n.format("录音设备")
                PlainButton {
                    id: microphoneButton
                    objectName: "microphoneButton"
                    readonly property string choice: L10n.follow(rows.model.microphoneText)
                    implicitWidth: 224
                    implicitHeight: 26
                    Accessible.name: choice
                    ringRadius: 7
                    onClicked: rows.model.openMicrophonePicker()
                    Rectangle {
                        anchors.fill: parent
                        radius: 7
                        color: VelorPalette.subtleFill
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 6
                        Text {
                            objectName: "microphoneChoice"
                            Layout.fillWidth: true
                            text: microphoneButton.choice
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 13
                            color: VelorPalette.primaryText
                        }
                        VelorSymbol {
                            symbol: "chevron.right"
                            size: 11
                            color: VelorPalette.secondaryText
                        }
                    }
                    ToolTip.visible: hovered
                    ToolTip.text: choice
                    ToolTip.delay: 600
                    VelorPointingHand {}
                }
            }
            SettingsRow {
                objectName: "interactionSoundsRow"
                title: L10n.format("交互声音")
                detail: L10n.format("开始/停止时播放提示音")
                SettingsToggle {
                    objectName: "interactionSoundsSwitch"
                    text: L10n.format("交互声音")
                    on: rows.model.interactionSounds
                    onToggledTo: value => rows.model.interactionSounds = value
                }
            }
            SettingsRow {
                objectName: "muteWhileDictatingRow"
                title: L10n.format("语音输入时压低音量")
                detail: L10n.format("录音时自动把其他声音调小，录完恢复")
                SettingsToggle {
                    objectName: "muteWhileDictatingSwitch"
                    text: L10n.format("语音输入时压低音量")
                    on: rows.model.muteWhileDictating
                    onToggledTo: value => rows.model.muteWhileDictating = value
                }
            }
            Loader {
                active: rows.sectionKey === "audio" && rows.model.showingMicrophonePicker
                sourceComponent: MicrophonePickerSheet {
                    model: rows.model
                    Component.onCompleted: open()
                    // Any way the sheet goes reloads the devices.
                    onClosed: if (rows.model.showingMicrophonePicker) rows.model.closeMicrophonePicker()
                }
            }
        }
    }

    // --- application
    Loader {
        objectName: "rows_application"
        Layout.fillWidth: true
        active: rows.sectionKey === "application"
        visible: active
        sourceComponent: ColumnLayout {
            spacing: 0
            SettingsRow {
                objectName: "appearanceRow"
                title: L10n.format("外观")
                detail: L10n.format("浅色、深色或跟随系统")
                SettingsPicker {
                    objectName: "appearancePicker"
                    accessibleName: L10n.format("外观")
                    options: L10n.follow([{value: "system", title: L10n.format("跟随系统")},
                                              {value: "light", title: L10n.format("浅色")},
                                              {value: "dark", title: L10n.format("深色")}])
                    selection: rows.model.appearanceSelection
                    onPicked: value => rows.model.appearanceSelection = value
                }
            }
            SettingsRow {
                objectName: "launchAtLoginRow"
                title: L10n.format("登录时启动应用")
                detail: L10n.follow(rows.model.launchAtLoginDetail)
                SettingsToggle {
                    objectName: "launchAtLoginSwitch"
                    text: L10n.format("登录时启动应用")
                    on: rows.model.launchAtLogin
                    onToggledTo: value => rows.model.applyLaunchAtLogin(value)
                }
            }
            SettingsRow {
                objectName: "dockIconRow"
                title: L10n.format("在任务栏中显示应用")
                detail: L10n.format("在任务栏显示图标")
                SettingsToggle {
                    objectName: "dockIconSwitch"
                    text: L10n.format("在任务栏中显示应用")
                    on: rows.model.showDockIcon
                    onToggledTo: value => rows.model.applyShowDockIcon(value)
                }
            }
        }
    }
}
