import QtQuick
import QtQuick.Controls.Basic
import Velor

// The sheet in which the user writes a new persona or changes one of their own: its name, its
// icon (a symbol of the picker or an emoji) and its prompt, with a counter under each text.
// Saving hands the persona to the store and keeps the sheet open until the store answered: it
// closes on success; a failure keeps what was typed and shows the store's message here.
// `soul` ({} for a new persona) is read when the sheet opens.
Sheet {
    id: sheet
    property QtObject soulsStore
    property var soul: ({})

    objectName: "soulEditor"
    sheetWidth: 560
    sheetHeight: body.implicitHeight
    background: Rectangle {
        radius: 12
        color: VelorPalette.macPageBackground
        border.width: 1
        border.color: VelorPalette.hairline
    }

    SoulEditorModel {
        id: editor
        soulsStore: sheet.soulsStore
        onSaved: sheet.close()
    }
    onAboutToShow: {
        editor.soul = sheet.soul
        iconPopup.close()
    }
    keyboard.initialFocus: nameField

    function trySave() {
        if (editor.canSave && !editor.saving)
            editor.save()
    }

    Shortcut {
        sequence: "Escape"
        enabled: sheet.opened && !iconPopup.opened
        onActivated: sheet.close()
    }

    contentItem: FocusScope {
        Keys.onReturnPressed: sheet.trySave()
        Keys.onEnterPressed: sheet.trySave()

        Column {
            id: body
            objectName: "editorBody"
            width: parent.width
            topPadding: 24; bottomPadding: 24; leftPadding: 24; rightPadding: 24
            spacing: 18
            readonly property real innerWidth: width - leftPadding - rightPadding

            // Header
            Item {
                width: body.innerWidth
                height: Math.max(title.implicitHeight, 28)
                Text {
                    id: title
                    objectName: "editorTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: editor.isNew ? L10n.format("新建灵魂") : L10n.format("编辑灵魂")
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: VelorPalette.primaryText
                }
                PlainButton {
                    objectName: "closeButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 28; implicitHeight: 28
                    focusPolicy: Qt.TabFocus
                    Accessible.name: L10n.format("关闭")
                    background: null
                    contentItem: Item { VelorSymbol { anchors.centerIn: parent; symbol: "xmark"; size: 13; color: VelorPalette.secondaryText } }
                    onClicked: sheet.close()
                    VelorPointingHand {}
                }
            }

            // Basics
            Column {
                width: body.innerWidth
                spacing: 12
                Text {
                    text: L10n.format("基本")
                    font.pixelSize: VelorPalette.headlineSize
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
                Column {
                    width: parent.width
                    spacing: 4
                    SignInTextField {
                        id: nameField
                        font.pixelSize: 13
                        objectName: "nameField"
                        width: parent.width
                        placeholderText: L10n.format("名字")
                        Accessible.name: L10n.format("名字")
                        text: editor.displayName
                        onTextEdited: editor.displayName = text
                        onAccepted: sheet.trySave()
                    }
                    SoulCharCounter {
                        objectName: "nameCounter"
                        count: editor.nameCount
                        limit: 30
                    }
                }
            }

            // Icon
            Column {
                width: body.innerWidth
                spacing: 10
                Text {
                    text: L10n.format("图标")
                    font.pixelSize: VelorPalette.headlineSize
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
                PlainButton {
                    id: iconButton
                    objectName: "iconButton"
                    implicitWidth: iconRow.implicitWidth
                    implicitHeight: iconRow.implicitHeight
                    focusPolicy: Qt.TabFocus
                    Accessible.name: L10n.format("选择图标")
                    Accessible.description: L10n.follow(SoulsBridge.iconAccessibilityValue(editor.currentIconValue))
                    background: null
                    contentItem: Row {
                        id: iconRow
                        spacing: 6
                        SoulIconChoicePreview {
                            objectName: "iconPreview"
                            value: editor.currentIconValue
                        }
                        VelorSymbol {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "chevron.down"
                            size: 10
                            color: VelorPalette.secondaryText
                        }
                    }
                    onClicked: iconPopup.opened ? iconPopup.close() : iconPopup.open()
                    VelorPointingHand {}
                    InstantTooltip { text: L10n.format("选择图标"); edge: "bottom" }

                    // The popover, above the button with its arrow at its bottom edge.
                    Popup {
                        id: iconPopup
                        objectName: "iconPopup"
                        readonly property ModalFocus keyboard: ModalFocus { popup: iconPopup }
                        x: -14
                        y: -height - 10
                        padding: 14
                        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                        background: Item {
                            Rectangle {
                                anchors.fill: parent
                                radius: 12
                                color: VelorPalette.card
                                border.width: 1
                                border.color: VelorPalette.hairline
                            }
                            // The arrow pointing at the button.
                            Rectangle {
                                x: 14 + iconButton.width / 2 - 6
                                y: parent.height - 6
                                width: 12; height: 12
                                rotation: 45
                                color: VelorPalette.card
                                border.width: 1
                                border.color: VelorPalette.hairline
                                z: -1
                            }
                            Rectangle {
                                x: 14 + iconButton.width / 2 - 9
                                y: parent.height - 8
                                width: 18; height: 7
                                color: VelorPalette.card
                            }
                        }
                        contentItem: SoulIconPicker {
                            editor: editor
                            onDone: iconPopup.close()
                        }
                    }
                }
            }

            // Prompt
            Column {
                width: body.innerWidth
                spacing: 10
                Text {
                    text: L10n.format("Prompt 文本")
                    font.pixelSize: VelorPalette.headlineSize
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
                Item {
                    width: parent.width
                    height: Math.max(180, promptArea.implicitHeight)
                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: VelorPalette.macSubtleFill
                    }
                    PlainTextArea {
                        id: promptArea
                        objectName: "promptField"
                        anchors.fill: parent
                        padding: 8
                        background: null
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 13
                        color: VelorPalette.primaryText
                        Accessible.name: L10n.format("Prompt 文本")
                        text: editor.promptText
                        onTextChanged: if (text !== editor.promptText) editor.promptText = text
                    }
                    Text {
                        objectName: "promptPlaceholder"
                        visible: editor.promptCount === 0
                        x: 14; y: 16
                        width: parent.width - 28
                        text: L10n.format("例如：把我的话写得更诗意，但保留原意、人物和事实。")
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: VelorPalette.tertiaryText
                    }
                }
                SoulCharCounter {
                    objectName: "promptCounter"
                    count: editor.promptCount
                    limit: 500
                }
                Text {
                    width: parent.width
                    text: L10n.format("这段会影响听写整理和说说的表达风格。")
                    wrapMode: Text.Wrap
                    font.pixelSize: VelorPalette.calloutSize
                    color: VelorPalette.secondaryText
                }
            }

            // The store's answer to a save that failed.
            Text {
                objectName: "editorError"
                visible: editor.errorMessage.length > 0
                width: body.innerWidth
                text: editor.errorMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: VelorPalette.calloutSize
                color: VelorPalette.destructive
            }

            // Buttons
            Row {
                anchors.right: parent.right
                anchors.rightMargin: body.rightPadding
                spacing: 10
                CapsuleButton {
                    objectName: "cancelButton"
                    text: L10n.format("取消")
                    onClicked: sheet.close()
                }
                CapsuleButton {
                    objectName: "saveButton"
                    text: L10n.format("保存")
                    enabled: editor.canSave && !editor.saving
                    onClicked: sheet.trySave()
                }
            }
        }
    }
}
