import QtQuick
import QtQuick.Controls.Basic
import Velor

// The correction editor, in place of the record card: the record's text to rewrite into what it
// should have said. Every edit goes straight to the draft (`edited`; the form keeps none when the
// text is exactly the record's again); "恢复原样" puts the record's text back, "完成" (also
// Return) closes the editor.
Column {
    id: editor
    property string original
    // The text the editor opens with: the saved correction, else the record's text.
    property string startText
    signal edited(string text)
    signal done()

    spacing: 10
    objectName: "correctionEditor"

    Text {
        text: qsTr("改成正确的样子")
        textFormat: Text.PlainText
        font.pixelSize: 14
        font.weight: Font.Medium
        color: VelorPalette.primaryText
    }
    Rectangle {
        width: parent.width
        height: Math.min(Math.max(area.implicitHeight, 120), 220)
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(VelorPalette.secondaryText.r, VelorPalette.secondaryText.g, VelorPalette.secondaryText.b,
                              VelorPalette.secondaryText.a * 0.35)
        ScrollView {
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            PlainTextArea {
                id: area
                objectName: "correctionText"
                text: editor.startText
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.pixelSize: 13
                color: VelorPalette.primaryText
                selectionColor: VelorPalette.accent
                padding: 6
                background: null
                focus: true
                Component.onCompleted: forceActiveFocus()
                onTextChanged: editor.edited(text)
                Keys.onReturnPressed: event => {
                    // Return is "完成"; Shift+Return still breaks the line.
                    if (event.modifiers & Qt.ShiftModifier)
                        event.accepted = false
                    else
                        editor.done()
                }
                Keys.onEnterPressed: editor.done()
            }
        }
    }
    Text {
        width: parent.width
        text: L10n.format("把写错的地方改成你想要的样子")
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: VelorPalette.secondaryText
    }
    Item {
        width: parent.width
        implicitHeight: doneButton.implicitHeight
        CapsuleButton {
            objectName: "restoreButton"
            visible: area.text !== editor.original
            anchors.verticalCenter: parent.verticalCenter
            implicitHeight: 28
            // The caret stays in the text, so Return still means "完成".
            focusPolicy: Qt.NoFocus
            text: L10n.format("恢复原样")
            onClicked: area.text = editor.original
        }
        CapsuleButton {
            id: doneButton
            objectName: "correctionDoneButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            implicitHeight: 28
            primary: true
            focusPolicy: Qt.NoFocus
            text: L10n.format("完成")
            onClicked: editor.done()
        }
    }
}
