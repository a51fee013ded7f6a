import QtQuick
import QtQuick.Controls.Basic
import Velor

// The library editors' text area: plain text that scrolls, 10 px of room, on the text
// background in a rounded rectangle with a faint border. Its accessible name is "内容".
ScrollView {
    id: editor
    property alias text: area.text
    property alias textArea: area

    clip: true
    Accessible.name: qsTr("内容")
    background: Rectangle {
        radius: 10
        color: VelorPalette.card
        border.width: 1
        border.color: Qt.rgba(VelorPalette.primaryText.r, VelorPalette.primaryText.g, VelorPalette.primaryText.b, area.activeFocus ? 0.3 : 0.12)
    }
    ScrollBar.vertical: ThinScrollBar { parent: editor; x: editor.width - width - 2; y: 4; height: editor.height - 8 }

    PlainTextArea {
        id: area
        objectName: "bodyArea"
        padding: 10
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        selectByMouse: true
        font.pixelSize: 13
        color: VelorPalette.primaryText
        background: null
        Accessible.name: qsTr("内容")
    }
}
