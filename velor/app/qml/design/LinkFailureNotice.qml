import QtQuick
import Velor

// Where a view's links are: the notice of a page of `place` that did not open (why, and its
// address to select and copy), in the warning colour; nothing otherwise. It goes with the view.
TextEdit {
    id: notice
    property string place
    readonly property bool shown: LinkOpener.place === place && LinkOpener.notice.length > 0

    objectName: "linkFailureNotice"
    visible: shown
    height: shown ? implicitHeight : 0
    text: shown ? LinkOpener.notice : ""
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    font.pixelSize: VelorPalette.captionSize
    color: VelorPalette.warning
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
    Accessible.ignored: !shown
    Component.onDestruction: LinkOpener.dismiss(place)
}
