import QtQuick
import QtQuick.Controls.Basic
import Velor

// The phrase editor, 600 × 560: a name (at most 40) and a body (at most 2000), with their
// counters; "保存" (Return in the name field) hands both over as typed and leaves the editor open
// (the page closes it once the store took the phrase). Escape and "取消" cancel. Opened on an
// existing phrase, no field has the focus until the user clicks or tabs into one.
Sheet {
    id: sheet
    // The phrase edited ({name, body}); none for a new one.
    property var initial: null
    signal saveRequested(string name, string body)
    signal dismissed()
    readonly property SnippetEditorModel editor: editor

    function dismiss() {
        close()
        dismissed()
    }
    function save() {
        if (editor.canSave)
            saveRequested(editor.name, editor.body)
    }

    objectName: "snippetEditor"
    hangsFromTop: true
    sheetWidth: 600
    sheetHeight: 560
    focus: true
    Component.onCompleted: {
        if (initial) {
            editor.editing = true
            editor.name = initial.name
            editor.body = initial.body
        }
        open()
    }

    SnippetEditorModel { id: editor }

    component Counter: Text {
        property int count
        property int limit
        text: count + " / " + limit
        font.pixelSize: VelorPalette.captionSize
        color: count > limit ? VelorPalette.destructive : VelorPalette.secondaryText
    }

    // A scope of its own, so the field in it keeps the focus that the sheet passes in.
    contentItem: FocusScope {
        focus: true
        Keys.onEscapePressed: sheet.dismiss()

        LibraryFocusSink { objectName: "focusSink"; focus: sheet.initial !== null; firstField: nameField }

        LibrarySheetHeader {
            id: header
            x: 22; y: 22
            width: parent.width - 44
            title: editor.title
            canSave: editor.canSave
            onCancel: sheet.dismiss()
            onSave: sheet.save()
        }
        Rectangle { id: divider; y: header.y + header.height + 22; width: parent.width; height: 1; color: VelorPalette.hairline }

        Column {
            id: form
            x: 24
            y: divider.y + 25
            width: parent.width - 48
            height: parent.height - y - 24
            spacing: 18

            Column {
                id: nameSection
                width: parent.width
                spacing: 8
                Item {
                    width: parent.width
                    height: nameLabel.implicitHeight
                    Text { id: nameLabel; text: qsTr("名称"); font.pixelSize: VelorPalette.calloutSize; font.weight: Font.DemiBold; color: VelorPalette.primaryText }
                    Counter { objectName: "nameCounter"; anchors.right: parent.right; count: editor.nameCount; limit: editor.nameLimit }
                }
                LibraryTextField {
                    id: nameField
                    objectName: "nameField"
                    width: parent.width
                    focus: sheet.initial === null
                    prompt: L10n.format("名称 (如:开票信息)")
                    Accessible.name: qsTr("名称")
                    text: editor.name
                    onTextEdited: editor.name = text
                    onAccepted: sheet.save()
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: qsTr("说出名称就会触发插入。Velor 会根据当前输入智能识别。")
                    font.pixelSize: VelorPalette.captionSize
                    color: VelorPalette.secondaryText
                }
            }
            Column {
                width: parent.width
                height: form.height - nameSection.height - form.spacing
                spacing: 8
                Item {
                    id: bodyHeader
                    width: parent.width
                    height: bodyLabel.implicitHeight
                    Text { id: bodyLabel; text: qsTr("内容"); font.pixelSize: VelorPalette.calloutSize; font.weight: Font.DemiBold; color: VelorPalette.primaryText }
                    Counter { objectName: "bodyCounter"; anchors.right: parent.right; count: editor.bodyCount; limit: editor.bodyLimit }
                }
                LibraryBodyEditor {
                    id: bodyEditor
                    objectName: "bodyEditor"
                    width: parent.width
                    height: Math.max(200, parent.height - bodyHeader.height - 8)
                    text: editor.body
                    onTextChanged: editor.body = text
                }
            }
        }
    }
}
