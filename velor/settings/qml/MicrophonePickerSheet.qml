import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velor

// The microphone picker: 480 px wide, the title and help text with the close button (Escape),
// then one row per device (at most 380 px of them, scrolling beyond). The chosen row has the ink
// border and the live level of the page's meter. The meter runs while the sheet is open and the
// application is active, restarting on each new choice.
Sheet {
    id: sheet
    property SettingsPageModel model

    objectName: "microphonePicker"
    sheetWidth: 480
    sheetHeight: content.implicitHeight + 44
    readonly property bool appActive: Qt.application.state === Qt.ApplicationActive
    readonly property QtObject meter: model ? model.microphoneMeter : null

    onOpened: if (model) model.restartMeter()
    onAboutToHide: if (model) model.stopMeter()
    onAppActiveChanged: {
        if (!opened || !model)
            return
        if (appActive)
            model.restartMeter()
        else
            model.stopMeter()
    }

    // Escape is the close button's key.
    Shortcut {
        sequence: "Escape"
        enabled: sheet.opened
        onActivated: sheet.model.closeMicrophonePicker()
    }

    contentItem: Item {

        ColumnLayout {
            id: content
            x: 22
            y: 22
            width: parent.width - 44
            spacing: 0

            RowLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: 16
                spacing: 12
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 4
                    Text {
                        text: L10n.format("麦克风")
                        textFormat: Text.PlainText
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: VelorPalette.primaryText
                    }
                    Text {
                        Layout.fillWidth: true
                        text: L10n.format("对着电脑说句话，音量条动起来就是能收到声音。")
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: VelorPalette.secondaryText
                    }
                }
                PlainButton {
                    objectName: "microphonePickerClose"
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 28
                    implicitHeight: 28
                    Accessible.name: L10n.format("关闭")
                    ringRadius: 14
                    onClicked: sheet.model.closeMicrophonePicker()
                    VelorSymbol {
                        anchors.centerIn: parent
                        symbol: "xmark"
                        size: 14
                        color: VelorPalette.secondaryText
                    }
                    VelorPointingHand {}
                }
            }

            VelorScrollView {
                id: list
                objectName: "microphoneList"
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(rows.implicitHeight + 4, 380)
                contentWidth: availableWidth
                ScrollBar.vertical.policy: rows.implicitHeight + 4 > 380 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded

                Column {
                    id: rows
                    x: 2
                    y: 2
                    width: list.availableWidth - 4
                    spacing: 8
                    Repeater {
                        model: L10n.follow(sheet.model ? sheet.model.microphoneRows : [])
                        delegate: PlainButton {
                            id: row
                            required property var modelData
                            objectName: "microphoneRow_" + modelData.id
                            readonly property bool selected: !!modelData.selected
                            width: rows.width
                            implicitHeight: Math.max(52, line.implicitHeight + 24)
                            ringRadius: 12
                            Accessible.name: modelData.name
                            Accessible.selected: selected
                            onClicked: sheet.model.chooseMicrophone(row.modelData.id)
                            background: Rectangle {
                                radius: 12
                                color: VelorPalette.card
                                border.width: row.selected ? 2 : 1
                                border.color: row.selected ? VelorPalette.ink : VelorPalette.hairline
                            }

                            RowLayout {
                                id: line
                                anchors.fill: parent
                                anchors.leftMargin: 16
                                anchors.rightMargin: 16
                                anchors.topMargin: 12
                                anchors.bottomMargin: 12
                                spacing: 12
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 3
                                    Text {
                                        objectName: "microphoneName"
                                        Layout.fillWidth: true
                                        text: row.modelData.name
                                        textFormat: Text.PlainText
                                        elide: Text.ElideMiddle
                                        maximumLineCount: 1
                                        font.pixelSize: 14
                                        color: VelorPalette.primaryText
                                    }
                                    Text {
                                        objectName: "microphoneDetail"
                                        Layout.fillWidth: true
                                        visible: row.modelData.id === "automatic"
                                        text: row.modelData.detail
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.pixelSize: 12
                                        color: VelorPalette.secondaryText
                                    }
                                }
                                MicrophoneLevelBars {
                                    visible: row.selected
                                    level: sheet.meter && sheet.meter.measuringUID.length > 0 ? sheet.meter.level : 0
                                }
                            }
                            VelorPointingHand {}
                        }
                    }
                }
            }
        }
    }
}
