import QtQuick
import QtQuick.Controls.Basic
import Velor

// The editor of one dictionary word, 460 px wide: "保存" follows what saving the text would do
// now; what the page's save returns decides: close, or stay with "词典中已有「…」" until the text
// changes. "删除" asks first (its message says whether the word was learned), then removes the
// word and closes.
Sheet {
    id: sheet
    property alias term: editor.term
    property alias index: editor.index
    property alias entries: editor.entries
    property alias automatic: editor.automatic
    // The page's save: gives back the outcome ({kind, term}).
    property var performSave: null
    signal deleteRequested()
    signal dismissed()
    readonly property DictionaryEntryEditModel editor: editor

    function dismiss() {
        close()
        dismissed()
    }
    function save() {
        if (!editor.canSave || typeof performSave !== "function")
            return
        if (editor.handleOutcome(performSave(editor.text)))
            dismiss()
    }

    objectName: "dictionaryEdit"
    hangsFromTop: true
    sheetWidth: 460
    sheetHeight: form.implicitHeight
    focus: true
    Component.onCompleted: open()

    DictionaryEntryEditModel { id: editor }

    contentItem: Column {
        id: form
        padding: 24
        spacing: 18
        // Escape reaches it from the focused field; the field alone holds the sheet's focus.
        Keys.onEscapePressed: sheet.dismiss()

        LibrarySheetHeader {
            width: sheet.width - 48
            title: qsTr("编辑")
            canSave: editor.canSave
            onCancel: sheet.dismiss()
            onSave: sheet.save()
        }
        LibraryTextField {
            id: field
            objectName: "wordField"
            Accessible.name: qsTr("词条")
            width: sheet.width - 48
            focus: true
            prompt: L10n.format("人名、品牌名、术语等")
            text: editor.text
            onTextEdited: editor.text = text
            // Return is the sheet's default button.
            onAccepted: sheet.save()
        }
        Text {
            objectName: "duplicateMessage"
            visible: editor.rejectedDuplicate.length > 0
            width: sheet.width - 48
            wrapMode: Text.Wrap
            text: L10n.format("词典中已有「{0}」", [editor.rejectedDuplicate])
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.calloutSize
            color: VelorPalette.destructive
        }
        CapsuleButton {
            objectName: "deleteWordButton"
            destructive: true
            symbol: "trash"
            text: qsTr("删除")
            onClicked: confirmation.shown = true
        }
    }

    LibraryConfirmation {
        id: confirmation
        objectName: "wordDeletion"
        title: qsTr("删除这个词？")
        message: editor.deleteMessage
        onConfirmed: {
            shown = false
            sheet.deleteRequested()
            sheet.dismiss()
        }
        onCancelled: shown = false
    }
}
