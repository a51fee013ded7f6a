import QtQuick
import Velor

// The top row of a library editor: the bold title, then "取消" and the confirm button ("保存"
// unless given), which is enabled only while `canSave`.
Item {
    id: header
    property string title
    property string confirmTitle: qsTr("保存")
    property bool canSave: false
    signal cancel()
    signal save()

    implicitHeight: Math.max(titleText.implicitHeight, cancelButton.implicitHeight)

    Text {
        id: titleText
        objectName: "sheetTitle"
        anchors.left: parent.left
        anchors.right: buttons.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        elide: Text.ElideRight
        text: header.title
        textFormat: Text.PlainText
        font.pixelSize: 17
        font.weight: Font.Bold
        color: VelorPalette.primaryText
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        CapsuleButton {
            id: cancelButton
            objectName: "cancelButton"
            text: qsTr("取消")
            onClicked: header.cancel()
        }
        CapsuleButton {
            objectName: "saveButton"
            primary: true
            text: header.confirmTitle
            enabled: header.canSave
            opacity: enabled ? 1 : 0.45
            onClicked: header.save()
        }
    }
}
