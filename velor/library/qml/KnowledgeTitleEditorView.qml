import QtQuick
import QtQuick.Controls.Basic
import Velor

// The knowledge title editor, 500 px wide: a title that is not blank, not the stored one and at
// most 120 units once trimmed, with its counter. "保存" hands the trimmed title over and closes;
// Return in the field does nothing; Escape and "取消" cancel.
Sheet {
    id: sheet
    property string originalTitle
    signal saveRequested(string title)
    signal dismissed()
    readonly property KnowledgeTitleEditorModel editor: editor

    function dismiss() {
        close()
        dismissed()
    }
    function save() {
        if (!editor.canSave)
            return
        saveRequested(editor.trimmedTitle)
        dismiss()
    }

    objectName: "knowledgeTitleEditor"
    hangsFromTop: true
    sheetWidth: 500
    sheetHeight: form.implicitHeight
    focus: true
    Component.onCompleted: open()

    KnowledgeTitleEditorModel { id: editor; original: sheet.originalTitle }

    contentItem: Column {
        id: form
        padding: 24
        spacing: 20
        // Escape reaches it from the focused field; the field alone holds the sheet's focus.
        Keys.onEscapePressed: sheet.dismiss()

        LibrarySheetHeader {
            width: sheet.width - 48
            title: qsTr("编辑知识库")
            canSave: editor.canSave
            onCancel: sheet.dismiss()
            onSave: sheet.save()
        }
        LibraryTextField {
            objectName: "titleField"
            width: sheet.width - 48
            focus: true
            prompt: qsTr("标题")
            text: editor.title
            onTextEdited: editor.title = text
        }
        Text {
            objectName: "titleCounter"
            width: sheet.width - 48
            horizontalAlignment: Text.AlignRight
            text: editor.count + " / " + editor.limit
            font.pixelSize: VelorPalette.captionSize
            color: editor.overLimit ? VelorPalette.destructive : VelorPalette.secondaryText
        }
    }
}
