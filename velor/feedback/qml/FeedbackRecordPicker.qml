import QtQuick
import QtQuick.Controls.Basic
import Velor

// "附上一条历史记录": a 520 × 560 sheet listing the 50 newest history entries the page model
// holds (or "还没有历史记录"). A row's meta line has the date, "翻译" or "说说" and a red "失败";
// its text is the entry's display text (grey when failed). Clicking a row attaches the entry and
// closes the sheet; "取消" and Escape close it and change nothing.
Sheet {
    id: sheet
    property FeedbackFormModel form: null
    readonly property var rows: form ? form.pickerRows : []
    readonly property int footnoteSize: 11

    sheetWidth: 520
    sheetHeight: 560
    visible: form !== null && form.pickingRecord
    background: Rectangle { radius: 12; color: VelorPalette.sheetBackground; border.color: VelorPalette.hairline }

    contentItem: FocusScope {
        focus: true
        Keys.onEscapePressed: sheet.form.pickingRecord = false
        Shortcut { sequence: "Escape"; enabled: sheet.visible; onActivated: sheet.form.pickingRecord = false }

        Column {
            anchors.fill: parent
            spacing: 0

            Item {
                width: parent.width
                height: Math.max(title.implicitHeight, cancel.implicitHeight) + 32
                Text {
                    id: title
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.format("附上一条历史记录")
                    textFormat: Text.PlainText
                    font.pixelSize: VelorPalette.headlineSize
                    font.weight: Font.Bold
                    color: VelorPalette.primaryText
                }
                CapsuleButton {
                    id: cancel
                    objectName: "pickerCancelButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    implicitHeight: 28
                    text: L10n.format("取消")
                    onClicked: sheet.form.pickingRecord = false
                }
            }
            Rectangle { width: parent.width; height: 1; color: VelorPalette.hairline }

            Item {
                width: parent.width
                height: parent.height - y
                Text {
                    objectName: "pickerEmpty"
                    visible: sheet.rows.length === 0
                    anchors.centerIn: parent
                    text: L10n.format("还没有历史记录")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: VelorPalette.secondaryText
                }
                ListView {
                    id: list
                    readonly property FocusReveal focusReveal: FocusReveal { view: list }
                    objectName: "pickerList"
                    visible: sheet.rows.length > 0
                    anchors.fill: parent
                    clip: true
                    model: sheet.rows
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ThinScrollBar {}
                    delegate: PlainButton {
                        id: entry
                        required property var modelData
                        required property int index
                        objectName: "pickerRow_" + modelData.id
                        width: list.width
                        hoverEnabled: true
                        text: modelData.text
                        Accessible.name: modelData.text
                        implicitHeight: content.implicitHeight + 8 + 12
                        background: Rectangle {
                            color: entry.hovered ? VelorPalette.faintFill : "transparent"
                            Rectangle {
                                visible: entry.index < list.count - 1
                                anchors.bottom: parent.bottom
                                x: 16
                                width: parent.width - 32
                                height: 1
                                color: VelorPalette.hairline
                            }
                        }
                        contentItem: Item {
                            Column {
                                id: content
                                x: 16
                                y: 10
                                width: entry.width - 32
                                spacing: 3
                                Row {
                                    spacing: 8
                                    Text {
                                        text: entry.modelData.date
                                        textFormat: Text.PlainText
                                        font.pixelSize: sheet.footnoteSize
                                        color: VelorPalette.secondaryText
                                    }
                                    Text {
                                        visible: entry.modelData.kindLabel.length > 0
                                        text: entry.modelData.kindLabel
                                        textFormat: Text.PlainText
                                        font.pixelSize: sheet.footnoteSize
                                        color: VelorPalette.secondaryText
                                    }
                                    Text {
                                        objectName: "failedMark"
                                        visible: entry.modelData.failed
                                        text: L10n.format("失败")
                                        textFormat: Text.PlainText
                                        font.pixelSize: sheet.footnoteSize
                                        color: VelorPalette.destructive
                                    }
                                }
                                Text {
                                    width: parent.width
                                    text: entry.modelData.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 3
                                    elide: Text.ElideRight
                                    font.pixelSize: 13
                                    color: entry.modelData.failed ? VelorPalette.secondaryText : VelorPalette.primaryText
                                }
                            }
                        }
                        onClicked: sheet.form.pickLog(modelData.id)
                        VelorPointingHand {}
                    }
                }
            }
        }
    }
}
