import QtQuick
import QtQuick.Controls.Basic
import Velor

// A system skill, read only: its name and description (through the string tables) and the note
// that the service maintains it. "完成" (also Return and Escape) closes it. `skill` is read when it opens.
Sheet {
    id: sheet
    property var skill: ({})

    objectName: "builtInSkillDetail"
    sheetWidth: 520
    sheetHeight: 320
    background: Rectangle { radius: 12; color: VelorPalette.macPageBackground; border.width: 1; border.color: VelorPalette.hairline }
    keyboard.initialFocus: doneButton

    contentItem: FocusScope {
        focus: true
        Keys.onReturnPressed: sheet.close()
        Keys.onEnterPressed: sheet.close()
        Keys.onEscapePressed: sheet.close()
        Column {
            width: parent.width
            Item {
                width: parent.width
                height: Math.max(title.implicitHeight, doneButton.implicitHeight) + 44
                Text {
                    id: title
                    objectName: "detailTitle"
                    x: 22
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 66 - doneButton.width
                    elide: Text.ElideRight
                    text: L10n.follow(SkillsMemoriesBridge.skillText(sheet.skill, "name"))
                    textFormat: Text.PlainText
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    color: VelorPalette.primaryText
                }
                CapsuleButton {
                    id: doneButton
                    objectName: "doneButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 22
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("完成")
                    onClicked: sheet.close()
                }
            }
            Rectangle { width: parent.width; height: 1; color: VelorPalette.hairline }
            Column {
                x: 24
                topPadding: 24
                width: parent.width - 48
                spacing: 18
                Column {
                    width: parent.width
                    spacing: 8
                    Text {
                        text: qsTr("说明")
                        font.pixelSize: VelorPalette.headlineSize
                        font.weight: Font.DemiBold
                        color: VelorPalette.primaryText
                    }
                    TextEdit {
                        objectName: "detailDescription"
                        width: parent.width
                        height: Math.min(implicitHeight, 110)
                        clip: true
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        text: L10n.follow(SkillsMemoriesBridge.skillText(sheet.skill, "description"))
                        font.pixelSize: 13
                        color: VelorPalette.secondaryText
                    }
                }
                Rectangle {
                    width: parent.width
                    height: note.implicitHeight + 28
                    radius: 14
                    color: VelorPalette.subtleFill
                    Text {
                        id: note
                        x: 14; y: 14
                        width: parent.width - 28
                        wrapMode: Text.Wrap
                        text: qsTr("系统技能由 Velor 维护，无法在本地编辑或删除。")
                        font.pixelSize: VelorPalette.calloutSize
                        color: VelorPalette.secondaryText
                    }
                }
            }
        }
    }
}
