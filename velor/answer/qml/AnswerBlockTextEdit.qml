import QtQuick
import Velor

// The selectable, read-only text of one answer block: its styled runs written into the view's
// document (never through HTML), wrapping to the width at its full height.
TextEdit {
    id: edit

    property Item view
    property var runs: []
    property string plainText
    property bool inCodeBlock: false
    property bool tableLine: false
    property real size: edit.view ? edit.view.fontSize : 13
    property int textWeight: edit.view ? edit.view.weight : Font.Normal

    objectName: "blockText"
    readOnly: true
    selectByMouse: edit.view ? edit.view.selectable : false
    activeFocusOnPress: edit.selectByMouse
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    color: edit.view ? edit.view.color : "black"
    selectionColor: Qt.rgba(edit.color.r, edit.color.g, edit.color.b, 0.2)
    selectedTextColor: edit.color
    font.pixelSize: edit.size
    font.weight: edit.textWeight
    Accessible.role: Accessible.StaticText
    Accessible.name: edit.plainText

    AnswerBlockText {
        document: edit.textDocument
        runs: edit.runs
        inCodeBlock: edit.inCodeBlock
        tableLine: edit.tableLine
        fontSize: edit.size
        weight: edit.textWeight
        lineSpacing: edit.view ? edit.view.lineSpacing : 3
        secondary: edit.view ? edit.view.secondary : "gray"
        codeBackground: edit.view ? edit.view.codeBackground : "transparent"
    }
}
