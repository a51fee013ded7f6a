import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velor

// The feedback form, one column of blocks 26 px apart: the kind (not for a history entry), the
// attached record with its tags or the prompt to attach one, the text, the screenshots and the
// contact (not for a history entry), the recording and diagnostics switches with what goes
// along, the send button with the last error, and the user group (not for a history entry).
// All state and actions are the form model's: given as `form` (the feedback sheet), or made
// here (the main window's feedback page). The player stops when the form leaves the screen.
Item {
    id: view
    property FeedbackFormModel form: null
    readonly property var record: form ? form.record : ({})
    readonly property int footnoteSize: 11
    // Room below the last block (the sheet brings its own).
    property real bottomMargin: 28

    implicitWidth: 600
    implicitHeight: column.implicitHeight + bottomMargin
    objectName: "feedbackView"

    Component.onCompleted: if (!form) form = FeedbackForms.make(view)
    Component.onDestruction: if (form) form.formHidden()
    onVisibleChanged: if (!visible && form) form.formHidden()

    component SectionHeader: Text {
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        color: VelorPalette.secondaryText
    }
    component RowTitle: Text {
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        color: VelorPalette.primaryText
    }
    component Footnote: Text {
        textFormat: Text.PlainText
        font.pixelSize: view.footnoteSize
        color: VelorPalette.secondaryText
        wrapMode: Text.Wrap
    }
    // A row of a label and a switch at the trailing end.
    component SwitchRow: Item {
        id: switchRow
        property alias title: label.text
        property alias checked: toggle.checked
        signal toggled(bool on)
        width: parent ? parent.width : 0
        implicitHeight: Math.max(label.implicitHeight, toggle.implicitHeight)
        RowTitle {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, switchRow.width - toggle.width - 24)
            elide: Text.ElideRight
        }
        VelorSwitch {
            id: toggle
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            showsLabel: false
            text: label.text
            Accessible.name: label.text
            onToggled: switchRow.toggled(checked)
        }
    }

    Column {
        id: column
        width: parent.width
        spacing: 26
        visible: view.form !== null

        // Kind
        SegmentedTabs {
            objectName: "kindPicker"
            visible: view.form && !view.form.fromHistory
            items: view.form ? view.form.kindOptions.map(option => ({value: option.value, title: option.label})) : []
            selection: view.form ? view.form.kind : ""
            onPicked: value => view.form.kind = value
            Accessible.role: Accessible.PageTabList
            Accessible.name: L10n.format("类型")
        }

        // The attached record and its tags
        Column {
            objectName: "recordBlock"
            visible: view.form && view.form.hasRecord
            width: parent.width
            spacing: 26

            Column {
                width: parent.width
                spacing: 10
                Item {
                    width: parent.width
                    implicitHeight: Math.max(recordHeader.implicitHeight, detach.implicitHeight)
                    SectionHeader {
                        id: recordHeader
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("这条记录")
                    }
                    PlainButton {
                        id: detach
                        objectName: "detachButton"
                        visible: view.form && !view.form.fromHistory
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.format("不带这条记录")
                        contentItem: Text {
                            text: detach.text
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: VelorPalette.destructive
                            opacity: detach.pressed ? 0.7 : 1
                        }
                        onClicked: view.form.detachRecord()
                        VelorPointingHand {}
                    }
                }
                Rectangle {
                    objectName: "recordPanel"
                    width: parent.width
                    implicitHeight: panel.implicitHeight + 28
                    radius: 10
                    color: VelorPalette.cardBackground
                    Column {
                        id: panel
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 12

                        Loader {
                            width: parent.width
                            active: view.form && view.form.hasRecord && view.form.editingCorrection
                            visible: active
                            sourceComponent: FeedbackCorrectionEditor {
                                original: view.record.text || ""
                                startText: view.form.correctionStart()
                                onEdited: text => view.form.editCorrection(text)
                                onDone: view.form.editingCorrection = false
                            }
                        }
                        FeedbackRecordCard {
                            visible: view.form && view.form.hasRecord && !view.form.editingCorrection
                            width: parent.width
                            record: view.record
                            player: view.form ? view.form.player : null
                        }
                        Rectangle {
                            visible: view.record.correctable === true && !view.form.editingCorrection
                            width: parent.width
                            height: 1
                            color: VelorPalette.hairline
                        }
                        PlainButton {
                            id: correctionRow
                            objectName: "correctionRow"
                            visible: view.record.correctable === true && !view.form.editingCorrection
                            width: parent.width
                            implicitHeight: 24
                            text: qsTr("改成正确的样子")
                            contentItem: Item {
                                RowTitle {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: correctionRow.text
                                }
                                Row {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 8
                                    Text {
                                        visible: view.form && view.form.hasCorrection
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: qsTr("已改")
                                        textFormat: Text.PlainText
                                        font.pixelSize: 13
                                        color: VelorPalette.secondaryText
                                    }
                                    VelorSymbol {
                                        anchors.verticalCenter: parent.verticalCenter
                                        symbol: "chevron.right"
                                        size: 11
                                        color: VelorPalette.tertiaryText
                                    }
                                }
                            }
                            background: Item {}
                            onClicked: view.form.editingCorrection = true
                            VelorPointingHand {}
                        }
                    }
                }
            }

            FeedbackTagsSection {
                visible: view.form && view.form.tagOptions.length > 0
                width: parent.width
                options: view.form ? view.form.tagOptions : []
                onToggled: tag => view.form.toggleTagNamed(tag)
            }
        }

        // The prompt to attach a record (bug reports without one)
        Column {
            objectName: "attachPrompt"
            visible: view.form && !view.form.hasRecord && view.form.kind === "bug"
            width: parent.width
            spacing: 6
            Item {
                width: parent.width
                implicitHeight: Math.max(attachTitle.implicitHeight, choose.implicitHeight)
                RowTitle {
                    id: attachTitle
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("附上一条历史记录")
                }
                CapsuleButton {
                    id: choose
                    objectName: "chooseRecordButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    implicitHeight: 28
                    text: L10n.format("选择")
                    onClicked: view.form.pickingRecord = true
                }
            }
            Footnote {
                width: parent.width
                text: qsTr("是某一次听写的问题？选上那一条，我们能直接看到当时的情况")
            }
        }

        // The text
        Column {
            width: parent.width
            spacing: 10
            SectionHeader {
                visible: view.form && view.form.hasRecord
                text: qsTr("补充说明（选填）")
            }
            Rectangle {
                id: textBox
                objectName: "textBox"
                readonly property bool withRecord: view.form !== null && view.form.hasRecord
                width: parent.width
                height: Math.min(Math.max(editor.implicitHeight, withRecord ? 80 : 160), withRecord ? 140 : 260)
                radius: 8
                color: VelorPalette.cardBackground
                border.width: 1
                border.color: Qt.rgba(VelorPalette.secondaryText.r, VelorPalette.secondaryText.g, VelorPalette.secondaryText.b,
                                      VelorPalette.secondaryText.a * 0.35)
                ScrollView {
                    id: textScroll
                    anchors.fill: parent
                    anchors.margins: 1
                    clip: true
                    PlainTextArea {
                        id: editor
                        objectName: "feedbackText"
                        text: view.form ? view.form.text : ""
                        onTextChanged: if (view.form && text !== view.form.text) view.form.text = text
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 13
                        color: VelorPalette.primaryText
                        selectionColor: VelorPalette.accent
                        padding: 8
                        background: null
                        Accessible.name: view.form ? view.form.placeholder : ""
                    }
                }
                Text {
                    objectName: "placeholder"
                    visible: view.form && view.form.text.length === 0
                    x: 13
                    y: 8
                    width: parent.width - 26
                    text: view.form ? view.form.placeholder : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: VelorPalette.tertiaryText
                }
            }
        }

        // Screenshots
        Column {
            visible: view.form && !view.form.fromHistory
            width: parent.width
            spacing: 10
            SectionHeader { text: qsTr("截图（最多 3 张）") }
            FeedbackScreenshotRow {
                form: view.form
            }
        }

        // Contact
        TextField {
            id: contact
            objectName: "contactField"
            Accessible.name: L10n.format("联系方式（选填）")
            visible: view.form && !view.form.fromHistory
            width: Math.min(360, parent.width)
            text: view.form ? view.form.contact : ""
            onTextChanged: if (view.form && text !== view.form.contact) view.form.contact = text
            placeholderText: L10n.format("联系方式（选填）")
            placeholderTextColor: VelorPalette.tertiaryText
            font.pixelSize: 13
            color: VelorPalette.primaryText
            leftPadding: 8
            rightPadding: 8
            background: Rectangle {
                implicitHeight: 28
                radius: 6
                color: VelorPalette.cardBackground
                border.width: 1
                border.color: contact.activeFocus ? VelorPalette.accent : VelorPalette.hairline
            }
        }

        // What goes along
        Column {
            width: parent.width
            spacing: 8
            SwitchRow {
                objectName: "audioSwitchRow"
                visible: view.record.hasRecording === true
                title: qsTr("附上这段录音")
                checked: view.form ? view.form.includeAudio : false
                onToggled: on => view.form.includeAudio = on
            }
            SwitchRow {
                objectName: "diagnosticsSwitchRow"
                title: qsTr("附带设备与设置信息")
                checked: view.form ? view.form.includeDiagnostics : false
                onToggled: on => view.form.includeDiagnostics = on
            }
            Column {
                objectName: "diagnosticsDisclosure"
                visible: view.form && view.form.includeDiagnostics
                width: parent.width
                spacing: 6
                PlainButton {
                    id: disclosure
                    objectName: "diagnosticsToggle"
                    text: L10n.format("查看附带的内容")
                    checkable: true
                    checked: view.form ? view.form.showsDiagnostics : false
                    onToggled: view.form.showsDiagnostics = checked
                    contentItem: Row {
                        spacing: 4
                        VelorSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: disclosure.checked ? "chevron.down" : "chevron.right"
                            size: 10
                            color: VelorPalette.secondaryText
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: disclosure.text
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: VelorPalette.secondaryText
                        }
                    }
                    background: Item {}
                    VelorPointingHand {}
                }
                // Two columns: the key, then its value (selectable).
                Grid {
                    objectName: "diagnosticsGrid"
                    visible: view.form && view.form.showsDiagnostics
                    columns: 2
                    columnSpacing: 18
                    rowSpacing: 4
                    Repeater {
                        model: {
                            const cells = []
                            for (const row of (view.form ? view.form.diagnostics : [])) {
                                cells.push({text: row.key, key: true})
                                cells.push({text: row.value, key: false})
                            }
                            return cells
                        }
                        delegate: TextEdit {
                            required property var modelData
                            text: modelData.text
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: !modelData.key
                            font.family: modelData.key ? "monospace" : Qt.application.font.family
                            font.pixelSize: view.footnoteSize
                            color: modelData.key ? VelorPalette.secondaryText : VelorPalette.primaryText
                        }
                    }
                }
            }
            Footnote {
                objectName: "privacyNote"
                visible: view.form && view.form.hasRecord
                topPadding: 4
                width: parent.width
                text: view.form ? view.form.privacyNote : ""
            }
        }

        // Send
        Row {
            spacing: 14
            CapsuleButton {
                id: sendButton
                objectName: "sendButton"
                primary: true
                implicitHeight: 36
                implicitWidth: Math.max(120 + 28, contentItem.implicitWidth + 28)
                enabled: view.form !== null && view.form.canSend && !view.form.sending
                text: view.form && view.form.sending ? "" : view.form && view.form.sentShown ? L10n.format("已收到，谢谢你的反馈") : qsTr("提交")
                symbol: view.form && !view.form.sending && view.form.sentShown ? "checkmark" : ""
                Accessible.name: view.form && view.form.sending ? qsTr("提交") : text
                onClicked: view.form.send()
                BusyIndicator {
                    objectName: "sendingIndicator"
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    running: visible
                    visible: view.form !== null && view.form.sending
                    palette.dark: VelorPalette.onInk
                }
            }
            Text {
                objectName: "errorText"
                visible: view.form && view.form.errorText.length > 0
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, column.width - sendButton.width - 14)
                text: view.form ? view.form.errorText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: VelorPalette.secondaryText
            }
        }

        // The user group
        Column {
            visible: view.form && !view.form.fromHistory
            width: parent.width
            spacing: 26
            Rectangle { width: parent.width; height: 1; color: VelorPalette.hairline }
            Item {
                width: parent.width
                implicitHeight: Math.max(groupTitle.implicitHeight, groupButton.implicitHeight)
                Row {
                    id: groupTitle
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    VelorSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "person.2"
                        size: 14
                        color: VelorPalette.primaryText
                    }
                    RowTitle {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.format("加入用户群")
                    }
                }
                CapsuleButton {
                    id: groupButton
                    objectName: "userGroupButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    implicitHeight: 28
                    text: view.form && view.form.groupCopied ? L10n.format("已复制版本信息，反馈时粘贴一下更方便") : L10n.format("打开")
                    onClicked: view.form.pressUserGroup()
                }
            }
            LinkFailureNotice { place: "userGroup"; width: parent.width }
        }
    }

    FeedbackRecordPicker {
        objectName: "recordPicker"
        form: view.form
    }
}
