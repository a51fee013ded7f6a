import QtQuick
import QtQuick.Layouts
import Velor

// One row of the shortcut section: the action's title and usage hint on the left; on the right,
// 224 px wide, the capture field beside the row's menu, and the row's notice (orange) below them.
// Never dimmed.
RowLayout {
    id: row
    property var entry: ({})
    property SettingsPageModel model

    objectName: "shortcutRow_" + (entry.action || "")
    Layout.fillWidth: true
    Layout.topMargin: 11
    Layout.bottomMargin: 11
    spacing: 24

    SettingsRowLabel {
        Layout.alignment: Qt.AlignVCenter
        title: row.entry.title || ""
        detail: row.entry.detail || ""
    }
    ColumnLayout {
        Layout.alignment: Qt.AlignVCenter
        Layout.minimumWidth: 224
        Layout.maximumWidth: 224
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            ShortcutField {
                objectName: "shortcutField_" + (row.entry.action || "")
                Layout.fillWidth: true
                actionTitle: row.entry.title || ""
                keycaps: row.entry.keycaps || []
                capturing: !!row.entry.capturing
                onClicked: row.model.shortcutFieldTapped(row.entry.action)
            }
            RowMoreMenu {
                id: more
                objectName: "shortcutMenu_" + (row.entry.action || "")
                entryName: row.entry.title || ""
                Instantiator {
                    model: row.entry.menu || []
                    delegate: VelorMenuItem {
                        required property var modelData
                        objectName: "shortcutMenuEntry_" + modelData.kind
                        text: modelData.label
                        systemImage: modelData.symbol
                        destructive: modelData.kind === "remove"
                        divider: modelData.dividerBefore
                        // Closed first: the choice rebuilds the row's entries, this one with
                        // them, before the menu would close on its own.
                        onTriggered: {
                            more.menu.close()
                            row.model.shortcutMenuChosen(row.entry.action, modelData.kind, modelData.bindingIndex)
                        }
                    }
                    onObjectAdded: (index, object) => more.menu.insertItem(index, object)
                    onObjectRemoved: (index, object) => more.menu.removeItem(object)
                }
            }
        }
        Text {
            objectName: "shortcutNotice_" + (row.entry.action || "")
            Layout.fillWidth: true
            visible: text.length > 0
            text: row.entry.notice || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: VelorPalette.captionSize
            color: VelorPalette.warningText
        }
    }
}
