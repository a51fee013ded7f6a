import QtQuick
import QtQuick.Controls.Basic
import Velor

// The web page editor, 560 × 420: an http or https address and a title (the address's host
// while no title was typed); "保存" (Return in a field) hands title and address over as typed and
// leaves the editor open (the page closes it once the store took the page).
Sheet {
    id: sheet
    signal saveRequested(string title, string link)
    signal dismissed()
    readonly property KnowledgeURLEditorModel editor: editor

    function dismiss() {
        close()
        dismissed()
    }
    function save() {
        if (editor.canSave)
            saveRequested(editor.title, editor.urlString)
    }

    objectName: "knowledgeURLEditor"
    hangsFromTop: true
    sheetWidth: 560
    sheetHeight: 420
    focus: true
    Component.onCompleted: open()

    KnowledgeURLEditorModel { id: editor }

    // A scope of its own, so the field in it keeps the focus that the sheet passes in.
    contentItem: FocusScope {
        focus: true
        // Escape reaches it from whatever in the sheet has the focus, as "取消" does.
        Keys.onEscapePressed: sheet.dismiss()

        LibrarySheetHeader {
            id: header
            x: 22; y: 22
            width: parent.width - 44
            title: qsTr("添加 URL")
            canSave: editor.canSave
            onCancel: sheet.dismiss()
            onSave: sheet.save()
        }
        Rectangle { id: divider; y: header.y + header.height + 22; width: parent.width; height: 1; color: VelorPalette.hairline }

        Column {
            x: 24
            y: divider.y + 25
            width: parent.width - 48
            spacing: 18
            Column {
                width: parent.width
                spacing: 8
                Text { text: "URL"; font.pixelSize: VelorPalette.calloutSize; font.weight: Font.DemiBold; color: VelorPalette.primaryText }
                LibraryTextField {
                    objectName: "urlField"
                    width: parent.width
                    focus: true
                    prompt: "https://..."
                    Accessible.name: "URL"
                    text: editor.urlString
                    onTextEdited: editor.urlString = text
                    onAccepted: sheet.save()
                }
            }
            Column {
                width: parent.width
                spacing: 8
                Text { text: qsTr("标题"); font.pixelSize: VelorPalette.calloutSize; font.weight: Font.DemiBold; color: VelorPalette.primaryText }
                LibraryTextField {
                    objectName: "titleField"
                    width: parent.width
                    prompt: L10n.format("用于在列表中识别")
                    Accessible.name: qsTr("标题")
                    text: editor.title
                    onTextEdited: editor.title = text
                    onAccepted: sheet.save()
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: qsTr("保存后会自动抓取网页正文并生成要点总结，说说时会自动参考。")
                font.pixelSize: VelorPalette.captionSize
                color: VelorPalette.secondaryText
            }
        }
    }
}
