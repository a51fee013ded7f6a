import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velor

// Asks before a history retention adopted from another device deletes entries on this device.
// The first button deletes and syncs; the second, or closing the dialog any other way, keeps this
// device's setting.
Dialog {
    id: dialog
    readonly property ModalFocus keyboard: ModalFocus { popup: dialog }

    property HistoryRetentionConfirmation request

    modal: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 420
    title: request ? request.messageText : ""

    contentItem: RowLayout {
        spacing: 12
        Label {
            text: "\u26A0"
            font.pixelSize: 28
            Layout.alignment: Qt.AlignTop
        }
        Label {
            objectName: "informativeText"
            text: dialog.request ? dialog.request.informativeText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }

    footer: DialogButtonBox {
        CapsuleButton {
            objectName: "confirmButton"
            text: dialog.request ? dialog.request.confirmButtonTitle : ""
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
        CapsuleButton {
            objectName: "keepButton"
            text: dialog.request ? dialog.request.keepButtonTitle : ""
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }

    onAccepted: if (request) request.confirm()
    onRejected: if (request) request.keep()
    onClosed: if (request && !request.answered) request.keep()
}
