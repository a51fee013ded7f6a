import QtQuick
import Velor

// Where a view's links are: the notice of a page of `place` that did not open (why, and its
// address to select and copy), in the warning colour for text; nothing otherwise. The notice is
// this view's alone while it is the one of its place the user came to last (LinkOpener), and goes
// when the view goes or leaves the screen. Shown inside a scrolling area, it is scrolled into
// sight: the user looks where they clicked, not below the fold. A screen reader is told it as it
// comes. A view that no longer takes input (a card closing, a page under another) is not where
// the user is: its notice is off screen meanwhile.
TextEdit {
    id: notice
    property string place
    // On screen whatever the notice shows: its parent is, in a window that is, and takes input.
    readonly property bool onScreen: parent !== null && parent.visible && parent.enabled && Window.window !== null
                                     && Window.window.visible
    readonly property bool shown: LinkOpener.owner === notice && LinkOpener.notice.length > 0

    objectName: "linkFailureNotice"
    visible: shown
    height: shown ? implicitHeight : 0
    text: shown ? LinkOpener.notice : ""
    textFormat: TextEdit.PlainText
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    font.pixelSize: VelorPalette.captionSize
    color: VelorPalette.warningText
    Accessible.role: Accessible.AlertMessage
    Accessible.name: text
    Accessible.ignored: !shown
    // The scrolling area it lies in, once it showed.
    property Item revealArea: null
    function reveal() {
        let area = parent
        while (area && !("contentY" in area && "flickableDirection" in area))
            area = area.parent
        revealArea = area
        if (!area || !shown)
            return
        const top = notice.mapToItem(area.contentItem, 0, 0).y
        const bottom = top + notice.height + 8
        if (bottom > area.contentY + area.height)
            area.contentY = Math.max(0, bottom - area.height)
        else if (top < area.contentY)
            area.contentY = Math.max(0, top - 8)
    }
    onShownChanged: if (shown) Qt.callLater(notice.reveal)
    // Told as its words come: they change after `shown` does.
    onTextChanged: announcer.announce(text)
    // In the window's root, outside the named page around the notice: a reader would read the
    // whole page with it.
    Announcer { id: announcer; parent: notice.Window.contentItem }
    onHeightChanged: if (shown) notice.reveal()
    // The area makes room for it only after it grew: it is scrolled again once the area has.
    Connections {
        target: notice.shown ? notice.revealArea : null
        function onContentHeightChanged() { notice.reveal() }
    }
    onOnScreenChanged: LinkOpener.setViewOnScreen(notice, place, onScreen)
    onPlaceChanged: if (onScreen) LinkOpener.setViewOnScreen(notice, place, true)
    Component.onCompleted: if (onScreen) LinkOpener.setViewOnScreen(notice, place, true)
    Component.onDestruction: LinkOpener.setViewOnScreen(notice, place, false)
}
