import QtQuick
import QtQuick.Controls.Basic
import Velor

// The sheet in which the user writes a new skill or changes one of their own: its name, its
// description (from which the assistant judges when it applies) and its body, each with a
// counter. Saving hands the three trimmed texts on (`saveRequested`) and waits for the presenter's
// `saveFinished()`; the sheet never closes itself after a save. `initial` ({} for a new skill) is
// read when the sheet opens.
Sheet {
    id: sheet
    property var initial: ({})
    property string name
    property string desc
    property string instructions
    property bool isSaving: false
    signal saveRequested(string name, string description, string body)

    readonly property bool isEditing: initial.id !== undefined
    readonly property bool canSave: SkillsMemoriesBridge.skillEditorCanSave(name, desc, instructions, isSaving)

    objectName: "skillEditor"
    sheetWidth: 620
    sheetHeight: 620
    background: Rectangle { radius: 12; color: VelorPalette.macPageBackground; border.width: 1; border.color: VelorPalette.hairline }

    function prefillFromInitial() {
        if (isEditing && name.length === 0) {
            name = initial.name ?? ""
            desc = initial.description ?? ""
            instructions = initial.body ?? ""
        }
    }
    function save() {
        if (!canSave)
            return
        isSaving = true
        saveRequested(SkillsMemoriesBridge.trimmed(name), SkillsMemoriesBridge.trimmed(desc),
                      SkillsMemoriesBridge.trimmed(instructions))
    }
    function saveFinished() { isSaving = false }

    onAboutToShow: {
        name = ""; desc = ""; instructions = ""; isSaving = false
        prefillFromInitial()
    }
    keyboard.initialFocus: nameField

    Shortcut {
        sequence: "Escape"
        enabled: sheet.opened
        onActivated: sheet.close()
    }

    contentItem: FocusScope {
        Keys.onReturnPressed: sheet.save()
        Keys.onEnterPressed: sheet.save()
        Column {
            width: parent.width
            LibrarySheetHeader {
                x: 22
                width: parent.width - 44
                height: implicitHeight + 44
                title: sheet.isEditing ? L10n.format("编辑技能") : L10n.format("新建技能")
                confirmTitle: sheet.isEditing ? L10n.format("保存") : L10n.format("添加")
                canSave: sheet.canSave
                onCancel: sheet.close()
                onSave: sheet.save()
            }
            Rectangle { width: parent.width; height: 1; color: VelorPalette.hairline }
            VelorScrollView {
                width: parent.width
                height: sheet.height - y - 1
                Column {
                    x: 24
                    topPadding: 24; bottomPadding: 24
                    width: sheet.width - 48
                    spacing: 18

                    component FieldLabel: Item {
                        property string label
                        property int count
                        property int limit
                        width: parent.width
                        implicitHeight: labelText.implicitHeight
                        Text {
                            id: labelText
                            text: parent.label
                            font.pixelSize: VelorPalette.calloutSize
                            font.weight: Font.DemiBold
                            color: VelorPalette.primaryText
                        }
                        Text {
                            objectName: "counter"
                            anchors.right: parent.right
                            text: SkillsMemoriesBridge.spacedCounter(parent.count, parent.limit)
                            font.pixelSize: 11
                            color: parent.count > parent.limit ? VelorPalette.destructive : VelorPalette.secondaryText
                        }
                    }

                    Column {
                        width: parent.width
                        spacing: 8
                        FieldLabel { objectName: "nameLabel"; label: qsTr("名字"); count: SkillsMemoriesBridge.trimmedLength(sheet.name); limit: 20 }
                        LibraryTextField {
                            id: nameField
                            objectName: "nameField"
                            width: parent.width
                            prompt: L10n.format("例:周报模板")
                            Accessible.name: qsTr("名字")
                            text: sheet.name
                            onTextEdited: sheet.name = text
                            onAccepted: sheet.save()
                        }
                    }
                    Column {
                        width: parent.width
                        spacing: 8
                        FieldLabel { objectName: "descriptionLabel"; label: qsTr("说明"); count: SkillsMemoriesBridge.trimmedLength(sheet.desc); limit: 150 }
                        LibraryBodyEditor {
                            objectName: "descriptionField"
                            width: parent.width
                            height: 110
                            Accessible.name: qsTr("说明")
                            textArea.Accessible.name: qsTr("说明")
                            text: sheet.desc
                            textArea.onTextChanged: if (sheet.desc !== textArea.text) sheet.desc = textArea.text
                        }
                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: qsTr("AI 看这段说明判断什么时候用这条技能,描述越清楚越准。")
                            font.pixelSize: 11
                            color: VelorPalette.secondaryText
                        }
                    }
                    Column {
                        width: parent.width
                        spacing: 8
                        FieldLabel { objectName: "bodyLabel"; label: qsTr("技能正文"); count: SkillsMemoriesBridge.trimmedLength(sheet.instructions); limit: 1000 }
                        LibraryBodyEditor {
                            objectName: "bodyField"
                            width: parent.width
                            height: 200
                            Accessible.name: qsTr("技能正文")
                            textArea.Accessible.name: qsTr("技能正文")
                            textArea.font.family: SkillsMemoriesBridge.fixedFontFamily
                            text: sheet.instructions
                            textArea.onTextChanged: if (sheet.instructions !== textArea.text) sheet.instructions = textArea.text
                        }
                        Text {
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: qsTr("这段要求仅在命中时生效。")
                            font.pixelSize: 11
                            color: VelorPalette.secondaryText
                        }
                    }
                }
            }
        }
    }
}
