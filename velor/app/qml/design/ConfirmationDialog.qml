import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velor

// A question over the window: its title, an optional message, then the answers in one row at the
// trailing edge, "取消" first and the action last, where the eye ends. `destructive` fills the
// action with the destructive colour; otherwise it is the primary (ink) button. Without
// `cancelTitle` it is an alert with its one button. Escape, "取消" and reject() cancel. It holds
// the keyboard while open and gives it back to the control that asked (ModalFocus).
Dialog {
    id: dialog
    readonly property ModalFocus keyboard: ModalFocus { popup: dialog }
    property string message
    property string confirmTitle
    property string cancelTitle: qsTr("取消")
    property bool destructive: false

    // Escape closes the popup without a choice: that is a cancel too, reported once.
    property bool answered: false
    onAboutToShow: answered = false
    onAccepted: answered = true
    onRejected: answered = true
    onClosed: if (!answered) { answered = true; rejected() }

    modal: true
    dim: true
    focus: true
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 380
    padding: 20
    topPadding: 8
    closePolicy: Popup.CloseOnEscape
    background: Rectangle {
        radius: 12
        color: VelorPalette.card
        border.width: 1
        border.color: VelorPalette.hairline
    }
    header: Text {
        objectName: "confirmationTitle"
        width: dialog.width
        leftPadding: 20
        rightPadding: 20
        topPadding: 20
        text: dialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: VelorPalette.headlineSize
        font.weight: Font.DemiBold
        color: VelorPalette.primaryText
    }
    contentItem: Text {
        objectName: "confirmationMessage"
        visible: dialog.message.length > 0
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: VelorPalette.calloutSize
        lineHeight: 1.15
        color: VelorPalette.secondaryText
    }
    footer: Item {
        implicitHeight: answers.implicitHeight + 20
        Row {
            id: answers
            anchors.right: parent.right
            anchors.rightMargin: 20
            spacing: 10
            CapsuleButton {
                objectName: "cancelButton"
                visible: dialog.cancelTitle.length > 0
                width: Math.max(implicitWidth, 88)
                text: dialog.cancelTitle
                onClicked: dialog.reject()
            }
            CapsuleButton {
                objectName: "confirmButton"
                width: Math.max(implicitWidth, 88)
                primary: true
                destructive: dialog.destructive
                text: dialog.confirmTitle
                onClicked: dialog.accept()
            }
        }
    }
}
