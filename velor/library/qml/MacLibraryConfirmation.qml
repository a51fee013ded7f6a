import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velor

// The library's question before a deletion: its title always shown, an optional message, then
// "删除" (destructive) and "取消". Escape and "取消" cancel. Shown while `shown` is true.
Popup {
    id: confirmation
    property bool shown: false
    property string title
    property string message
    signal confirmed()
    signal cancelled()

    // Exactly one of the two answers per showing.
    property bool answered: false
    function answer(confirm) {
        if (answered)
            return
        answered = true
        if (confirm)
            confirmed()
        else
            cancelled()
    }

    modal: true
    dim: true
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 360
    padding: 20
    closePolicy: Popup.CloseOnEscape
    visible: shown
    onAboutToShow: answered = false
    onClosed: answer(false)
    background: Rectangle { radius: 12; color: MacPalette.card; border.color: MacPalette.hairline }
    contentItem: Column {
        spacing: 10
        Text {
            objectName: "confirmationTitle"
            width: confirmation.availableWidth
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: confirmation.title
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: MacPalette.primaryText
        }
        Text {
            objectName: "confirmationMessage"
            visible: confirmation.message.length > 0
            width: confirmation.availableWidth
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: confirmation.message
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: MacPalette.secondaryText
        }
        Item { width: 1; height: 8 }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            MacCapsuleButton {
                objectName: "confirmDeletion"
                destructive: true
                text: qsTr("删除")
                onClicked: {
                    confirmation.answer(true)
                    confirmation.close()
                }
            }
            MacCapsuleButton {
                objectName: "cancelDeletion"
                text: qsTr("取消")
                onClicked: confirmation.close()
            }
        }
    }
}
