import QtQuick
import QtQuick.Controls.Basic
import Velor

// The text note editor, 660 × 620: a title and a text, neither blank; "保存" (Return in the title
// field) hands both over as typed and leaves the editor open (the page closes it once the store
// took the note).
Sheet {
    id: sheet
    signal saveRequested(string title, string text)
    signal dismissed()
    readonly property KnowledgeTextEditorModel editor: editor

    function dismiss() {
        close()
        dismissed()
    }
    function save() {
        if (editor.canSave)
            saveRequested(editor.title, editor.body)
    }

    objectName: "knowledgeTextEditor"
    hangsFromTop: true
    sheetWidth: 660
    sheetHeight: 620
    focus: true
    Component.onCompleted: open()

    KnowledgeTextEditorModel { id: editor }

    // A scope of its own, so the field in it keeps the focus that the sheet passes in.
    contentItem: FocusScope {
        focus: true
        // Escape reaches it from whatever in the sheet has the focus, as "取消" does.
        Keys.onEscapePressed: sheet.dismiss()

        LibrarySheetHeader {
            id: header
            x: 22; y: 22
            width: parent.width - 44
            title: qsTr("新增文本知识")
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
                id: titleGroup
                width: parent.width
                spacing: 8
                Text { text: qsTr("标题"); font.pixelSize: VelorPalette.calloutSize; font.weight: Font.DemiBold; color: VelorPalette.primaryText }
                LibraryTextField {
                    objectName: "titleField"
                    width: parent.width
                    focus: true
                    prompt: L10n.format("资料名称")
                    Accessible.name: qsTr("标题")
                    text: editor.title
                    onTextEdited: editor.title = text
                    onAccepted: sheet.save()
                }
            }
            Column {
                width: parent.width
                height: form.height - titleGroup.height - form.spacing
                spacing: 8
                Text { id: textLabel; text: qsTr("内容"); font.pixelSize: VelorPalette.calloutSize; font.weight: Font.DemiBold; color: VelorPalette.primaryText }
                LibraryBodyEditor {
                    objectName: "bodyEditor"
                    width: parent.width
                    height: Math.max(260, parent.height - textLabel.height - hint.height - 16)
                    text: editor.body
                    onTextChanged: editor.body = text
                }
                Text {
                    id: hint
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: qsTr("保存后，你所有设备上的说说都可以引用这段资料。")
                    font.pixelSize: VelorPalette.captionSize
                    color: VelorPalette.secondaryText
                }
            }
        }
    }
}
