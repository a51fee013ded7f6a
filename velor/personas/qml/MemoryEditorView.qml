import QtQuick
import QtQuick.Controls.Basic
import Velor

// The sheet in which the user writes a new memory or changes one: the text with a placeholder of
// examples, the hint and the counter. Saving hands the trimmed text on (`saveRequested`) and
// waits for the presenter's `saveFinished()`; the sheet never closes itself after a save. A failed
// save shows `failureText` under the text until the text changes. `initial` (undefined for a new
// memory) is read when the sheet opens.
Sheet {
    id: sheet
    property int maxChars: 150
    property var initial: undefined
    property string text
    property bool isSaving: false
    // The failure of the last save, shown until the text changes.
    property string failureText
    signal saveRequested(string text)

    readonly property bool isEditing: initial !== undefined && initial !== null
    readonly property bool canSave: !isSaving && SkillsMemoriesBridge.memoryEditorCanSave(text, isEditing ? initial : null, maxChars)
    readonly property int count: SkillsMemoriesBridge.trimmedLength(text)

    objectName: "memoryEditor"
    sheetWidth: 600
    sheetHeight: 460
    background: Rectangle { radius: 12; color: VelorPalette.macPageBackground; border.width: 1; border.color: VelorPalette.hairline }

    function save() {
        if (!canSave)
            return
        isSaving = true
        failureText = ""
        saveRequested(SkillsMemoriesBridge.trimmed(text))
    }
    function saveFinished(failure) {
        isSaving = false
        failureText = failure ?? ""
    }
    onTextChanged: failureText = ""

    onAboutToShow: {
        text = ""; isSaving = false; failureText = ""
        if (isEditing && text.length === 0)
            text = initial
    }
    keyboard.initialFocus: area

    Shortcut {
        sequence: "Escape"
        enabled: sheet.opened
        onActivated: sheet.close()
    }
    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: sheet.opened
        onActivated: sheet.save()
    }

    contentItem: Column {
        LibrarySheetHeader {
            x: 22
            width: parent.width - 44
            height: implicitHeight + 44
            title: sheet.isEditing ? L10n.format("编辑记忆") : L10n.format("新建记忆")
            confirmTitle: sheet.isEditing ? L10n.format("保存") : L10n.format("添加")
            canSave: sheet.canSave
            onCancel: sheet.close()
            onSave: sheet.save()
        }
        Rectangle { width: parent.width; height: 1; color: VelorPalette.hairline }
        Column {
            x: 18
            topPadding: 18
            width: parent.width - 36
            spacing: 8
            Item {
                width: parent.width
                height: 200
                LibraryBodyEditor {
                    id: editorBox
                    objectName: "memoryText"
                    anchors.fill: parent
                    text: sheet.text
                    textArea.onTextChanged: if (sheet.text !== textArea.text) sheet.text = textArea.text
                }
                Text {
                    objectName: "placeholder"
                    visible: sheet.text.length === 0
                    x: 14; y: 18
                    width: parent.width - 28
                    wrapMode: Text.Wrap
                    text: qsTr("例：我是一名前端开发工程师\n例：我的老板叫王总\n例：我常和同事小李、小张沟通\n例：公司在杭州市西湖区")
                    color: VelorPalette.tertiaryText
                    font.pixelSize: 13
                }
            }
            Text {
                objectName: "failureLine"
                visible: sheet.failureText.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                text: sheet.failureText
                textFormat: Text.PlainText
                font.pixelSize: VelorPalette.calloutSize
                color: VelorPalette.destructive
            }
            Item {
                width: parent.width
                height: hint.implicitHeight
                Text {
                    id: hint
                    width: parent.width - counter.width - 12
                    wrapMode: Text.Wrap
                    text: qsTr("关于你的事实、人物、地点和背景。语气风格请改「我的灵魂」。")
                    font.pixelSize: 11
                    color: VelorPalette.secondaryText
                }
                Text {
                    id: counter
                    objectName: "counter"
                    anchors.right: parent.right
                    text: SkillsMemoriesBridge.spacedCounter(sheet.count, sheet.maxChars)
                    font.pixelSize: 11
                    color: sheet.count > sheet.maxChars ? VelorPalette.destructive : VelorPalette.secondaryText
                }
            }
        }
    }
    readonly property var area: editorBox.textArea
}
