import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velor

// The update dialog: the updater's phase (checking, an available version with its notes,
// download and preparation, ready to install, up to date, failed) and the buttons that answer
// it. Escape is the dismissing button, Return the confirming one.
Sheet {
    id: sheet
    property alias updater: view.updater
    readonly property UpdateDialogView view: view

    sheetWidth: 420
    sheetHeight: content.implicitHeight + 40
    background: Rectangle {
        radius: 12
        color: VelorPalette.macPageBackground
        border.width: 1
        border.color: VelorPalette.hairline
    }

    UpdateDialogView { id: view }

    Shortcut {
        sequence: "Escape"
        enabled: sheet.opened && view.cancelTitle.length > 0
        onActivated: view.cancelAction()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: sheet.opened && view.primaryTitle.length > 0
        onActivated: view.primaryAction()
    }

    ColumnLayout {
        id: content
        x: 20
        y: 20
        width: sheet.sheetWidth - 40
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Image {
                source: DesignBridge.artworkSource("velor.svg")
                sourceSize: Qt.size(80, 80)
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                fillMode: Image.PreserveAspectFit
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    objectName: "updateTitle"
                    Layout.fillWidth: true
                    text: view.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
                Text {
                    objectName: "updateDetail"
                    Layout.fillWidth: true
                    visible: view.detail.length > 0
                    text: view.detail
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: VelorPalette.secondaryText
                }
            }
        }

        ScrollView {
            objectName: "updateNotes"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(notesText.implicitHeight, 180)
            visible: view.hasNotes
            clip: true
            ScrollBar.vertical.policy: notesText.implicitHeight > 180 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
            TextEdit {
                id: notesText
                // Room on the right for the scroll bar.
                width: content.width - 14
                text: view.notes
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: 12
                color: VelorPalette.secondaryText
                selectionColor: VelorPalette.subtleFill
                selectedTextColor: VelorPalette.primaryText
            }
        }

        ProgressBar {
            id: bar
            objectName: "updateProgress"
            Layout.fillWidth: true
            visible: view.showsProgress
            indeterminate: view.progressIndeterminate
            from: 0
            to: 1
            value: view.progress
            background: Rectangle {
                implicitHeight: 4
                radius: 2
                color: VelorPalette.subtleFill
            }
            contentItem: Item {
                implicitHeight: 4
                clip: true
                Rectangle {
                    visible: !bar.indeterminate
                    width: bar.visualPosition * parent.width
                    height: parent.height
                    radius: 2
                    color: VelorPalette.macInk
                }
                Rectangle {
                    id: sweep
                    visible: bar.indeterminate
                    width: parent.width * 0.3
                    height: parent.height
                    radius: 2
                    color: VelorPalette.macInk
                    NumberAnimation on x {
                        running: bar.indeterminate && bar.visible
                        loops: Animation.Infinite
                        from: -sweep.width
                        to: bar.width
                        duration: 1200
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: view.cancelTitle.length > 0 || view.primaryTitle.length > 0
            spacing: 10
            Item { Layout.fillWidth: true }
            CapsuleButton {
                objectName: "updateCancelButton"
                visible: view.cancelTitle.length > 0
                text: L10n.format(view.cancelTitle)
                onClicked: view.cancelAction()
            }
            CapsuleButton {
                objectName: "updatePrimaryButton"
                visible: view.primaryTitle.length > 0
                primary: true
                text: L10n.format(view.primaryTitle)
                onClicked: view.primaryAction()
            }
        }
    }
}
