import QtQuick
import QtQuick.Controls.Basic
import Velor

// The add editor of dictionary words, 460 px wide: one or many words typed or pasted, counted as
// the store will split them; "添加" hands the whole text to the page, which closes the editor
// once something new was added and leaves it open otherwise.
Sheet {
    id: sheet
    signal saveRequested(string text)
    signal dismissed()
    readonly property DictionaryEntryEditorModel editor: editor

    function dismiss() {
        close()
        dismissed()
    }
    function save() {
        if (editor.canSave)
            saveRequested(editor.text)
    }

    objectName: "dictionaryEditor"
    hangsFromTop: true
    sheetWidth: 460
    sheetHeight: form.implicitHeight
    focus: true
    Component.onCompleted: open()

    DictionaryEntryEditorModel { id: editor }

    contentItem: Column {
        id: form
        padding: 24
        spacing: 18
        // Escape reaches it from the focused field; the field alone holds the sheet's focus.
        Keys.onEscapePressed: sheet.dismiss()

        LibrarySheetHeader {
            width: sheet.width - 48
            title: qsTr("新增词典")
            confirmTitle: editor.confirmTitle
            canSave: editor.canSave
            onCancel: sheet.dismiss()
            onSave: sheet.save()
        }
        ScrollView {
            id: scroller
            // A scope of its own: the words area takes the focus only through it.
            focus: true
            width: sheet.width - 48
            height: Math.min(200, Math.max(104, area.implicitHeight))
            clip: true
            background: Rectangle {
                radius: 6
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(VelorPalette.secondaryText.r, VelorPalette.secondaryText.g, VelorPalette.secondaryText.b, 0.35)
            }
            PlainTextArea {
                id: area
                objectName: "wordsArea"
                Accessible.name: qsTr("词条")
                focus: true
                padding: 6
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                selectByMouse: true
                font.pixelSize: 13
                color: VelorPalette.primaryText
                background: null
                onTextChanged: editor.text = text
            }
        }
        Text {
            width: sheet.width - 48
            wrapMode: Text.Wrap
            text: qsTr("Velor 会在语音识别时优先按这里的写法输出。一次可粘贴多个词，用逗号、换行或空格分开。")
            font.pixelSize: VelorPalette.calloutSize
            color: VelorPalette.secondaryText
        }
    }
}
