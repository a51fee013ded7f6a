import QtQuick
import QtQuick.Controls.Basic
import Velor

// One record of the clipboard library: a card holding the text on one line that scrolls sideways,
// the "more" menu and the selection mark. The menu and the mark show, take clicks and are exposed
// to assistive technology only while the pointer is over the row, one of its controls has the
// keyboard focus or a screen reader runs; in selection mode the mark always shows and the menu
// never. A click anywhere no control takes runs the main action: toggling the selection in
// selection mode, opening the record otherwise. The page decides what the actions do.
Item {
    id: row
    property string text
    property bool isSelecting: false
    property bool isSelected: false
    // Just copied: a brief "已复制" shows at the end of the line.
    property bool copied: false
    property bool screenReaderRunning: false
    // The entries of the "more" menu and the context menu: [{action, title, symbol, divider, destructive}].
    property var menuEntries: []
    signal select()
    signal openDetail()
    signal menuAction(string action)

    readonly property bool hovering: hover.hovered
    readonly property bool focusInside: content.activeFocus || more.activeFocus || mark.activeFocus
    readonly property bool showsControls: hovering || focusInside || screenReaderRunning
    readonly property bool showsMore: showsControls && !isSelecting
    readonly property bool showsMark: showsControls || isSelecting

    function mainAction() {
        if (isSelecting)
            select()
        else
            openDetail()
    }

    // A click on the place of a hidden control is the card's (a right click is the context menu's).
    function hiddenControlClicked(mouse) {
        if (mouse.button === Qt.LeftButton)
            mainAction()
    }

    implicitHeight: Math.max(60, line.implicitHeight)

    CardBackground { anchors.fill: parent; cornerRadius: 16 }

    HoverHandler { id: hover }

    // Behind the controls: the card's empty space runs the main action.
    MouseArea {
        objectName: "rowBackground"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        Accessible.ignored: true
        onClicked: row.mainAction()
    }

    PlainButton {
        id: content
        objectName: "contentButton"
        anchors.left: parent.left
        anchors.right: more.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        height: Math.max(60, line.implicitHeight)
        padding: 0
        focusPolicy: Qt.TabFocus
        Accessible.ignored: true
        background: null
        contentItem: Item {
            LibraryScrollableText {
                id: line
                objectName: "scrollingText"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                height: implicitHeight
                text: row.text
                onOpen: row.mainAction()
            }
        }
        onClicked: row.mainAction()
        VelorPointingHand {}
    }

    Rectangle {
        objectName: "copiedHint"
        visible: row.copied
        anchors.right: content.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: copiedText.implicitWidth + 14
        height: copiedText.implicitHeight + 6
        radius: height / 2
        color: VelorPalette.card
        border.width: 1
        border.color: VelorPalette.hairline
        Text {
            id: copiedText
            anchors.centerIn: parent
            text: L10n.format("已复制")
            font.pixelSize: VelorPalette.captionSize
            color: VelorPalette.secondaryText
        }
    }

    RowMoreMenu {
        id: more
        objectName: "moreButton"
        entryName: row.text.slice(0, 80)
        anchors.right: mark.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.TabFocus
        opacity: row.showsMore ? 1 : 0
        Accessible.ignored: !row.showsMore
        Instantiator {
            model: row.menuEntries
            delegate: VelorMenuItem {
                required property var modelData
                objectName: "menu_" + modelData.action
                text: modelData.title
                systemImage: modelData.symbol
                divider: modelData.divider === true
                destructive: modelData.destructive === true
                onTriggered: row.menuAction(modelData.action)
            }
            onObjectAdded: (index, object) => more.menu.insertItem(index, object)
            onObjectRemoved: (index, object) => more.menu.removeItem(object)
        }
    }
    HiddenControlGuard { objectName: "moreGuard"; anchors.fill: more; shown: row.showsMore; onClicked: mouse => row.hiddenControlClicked(mouse) }

    LibrarySelectionMark {
        id: mark
        entryName: row.text.slice(0, 80)
        objectName: "selectionMark"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.TabFocus
        isSelected: row.isSelected
        opacity: row.showsMark ? 1 : 0
        Accessible.ignored: !row.showsMark
        onClicked: row.select()
    }
    HiddenControlGuard { objectName: "markGuard"; anchors.fill: mark; shown: row.showsMark; onClicked: mouse => row.hiddenControlClicked(mouse) }

    LibrarySelectionOutline { anchors.fill: parent; cornerRadius: 16; selected: row.isSelected }

    RowContextMenu { moreMenu: more; available: !row.isSelecting }
}
