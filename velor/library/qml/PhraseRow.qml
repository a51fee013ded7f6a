import QtQuick
import QtQuick.Controls.Basic
import Velor

// One phrase on a card, with 5 px of gap above and below that belong to the row: the drag handle
// (outside selection mode), the name as a button over the body on one scrolling line, then the
// "more" menu and the selection mark. A click on the name, the body or the card's free space is
// the main action (open, or toggle the selection in selection mode). The menu and the mark show,
// take clicks and reach assistive technology while the pointer is over the row, one of its
// controls has the keyboard focus or a screen reader runs; in selection mode the mark always
// shows and the menu never.
//
// Outside selection mode the row can be dragged (vertically, from anywhere on it) onto another
// phrase's row: the drag travels inside Velor only, under the phrase-order type with the phrase's
// UUID text, and a drop on the upper half of a row puts the phrase above it, on the lower half
// below it (a line in the gap shows where). Drags from other programs are refused.
Item {
    id: row
    property string key
    property string name
    property string body
    property bool isFirst: false
    property bool isLast: false
    property bool isFiltering: false
    property bool isSelecting: false
    property bool isSelected: false
    property bool screenReaderRunning: false
    // A menu entry or the main action: "copy", "edit", "top", "up", "down", "select", "delete", "open".
    signal action(string action)
    // A phrase was dropped on this row: what it carried, and on which half.
    signal dropped(var data, bool below)

    // none (undefined): no phrase is dragged over the row; false: the drop goes above; true: below.
    property var dropBelow: undefined
    readonly property bool dragEnabled: !isSelecting
    readonly property bool dragging: dragHandler.active

    readonly property bool hovering: hover.hovered
    readonly property bool focusInside: title.activeFocus || more.activeFocus || mark.activeFocus
    readonly property var revealed: LibraryRules.revealedControls(hovering, focusInside, screenReaderRunning, isSelecting)
    readonly property bool showsMore: revealed.menu
    readonly property bool showsMark: revealed.mark
    readonly property var menuEntries: LibraryRules.phraseMenu(isFirst, isLast, isFiltering)
    readonly property string orderType: LibraryRules.phraseOrderType()

    function mainAction() { action("open") }

    implicitHeight: card.height + 10
    z: dragging ? 10 : 0

    HoverHandler { id: hover }

    Item {
        id: card
        objectName: "card"
        y: 5
        width: parent.width
        height: Math.max(76, content.implicitHeight + 32)

        CardBackground { anchors.fill: parent; cornerRadius: 16 }

        // Behind the controls: the card's free space runs the main action.
        MouseArea {
            objectName: "rowBackground"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton
            cursorShape: Qt.PointingHandCursor
            Accessible.ignored: true
            onClicked: row.mainAction()
        }

        Row {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12

            Item {
                visible: !row.isSelecting
                width: 24
                height: 12
                anchors.verticalCenter: parent.verticalCenter
                Accessible.ignored: true
                VelorSymbol {
                    objectName: "dragHandle"
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "line.3.horizontal"
                    size: 12
                    color: VelorPalette.tertiaryText
                }
            }

            Column {
                id: texts
                width: content.width - (row.isSelecting ? 0 : 24 + content.spacing) - trailing.width - content.spacing
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6

                PlainButton {
                    id: title
                    objectName: "titleButton"
                    width: parent.width
                    implicitHeight: titleText.implicitHeight
                    leftPadding: 16
                    focusPolicy: Qt.TabFocus
                    Accessible.name: row.name
                    background: null
                    contentItem: Text {
                        id: titleText
                        text: row.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: VelorPalette.headlineSize
                        font.weight: Font.DemiBold
                        color: VelorPalette.primaryText
                    }
                    onClicked: row.mainAction()
                    VelorPointingHand {}
                }
                LibraryScrollableText {
                    objectName: "bodyLine"
                    width: parent.width
                    height: implicitHeight
                    text: row.body
                    fontSize: 14
                    color: VelorPalette.secondaryText
                    onOpen: row.mainAction()
                }
            }

            LibraryRowTrailing {
                id: trailing
                anchors.verticalCenter: parent.verticalCenter
                Item {
                    width: more.implicitWidth
                    height: more.implicitHeight
                    anchors.verticalCenter: parent.verticalCenter
                    RowMoreMenu {
                        id: more
                        objectName: "moreButton"
                        entryName: row.name
                        anchors.fill: parent
                        focusPolicy: Qt.TabFocus
                        opacity: row.showsMore ? 1 : 0
                        Accessible.ignored: !row.showsMore
                        Instantiator {
                            model: row.menuEntries
                            delegate: PhraseMenuItem {
                                required property var modelData
                                entry: modelData
                                onTriggered: row.action(modelData.action)
                            }
                            onObjectAdded: (index, object) => more.menu.insertItem(index, object)
                            onObjectRemoved: (index, object) => more.menu.removeItem(object)
                        }
                    }
                    HiddenControlGuard { objectName: "moreGuard"; shown: row.showsMore }
                }
                LibrarySelectionMark {
                    id: mark
                    entryName: row.name
                    objectName: "selectionMark"
                    anchors.verticalCenter: parent.verticalCenter
                    focusPolicy: Qt.TabFocus
                    isSelected: row.isSelected
                    opacity: row.showsMark ? 1 : 0
                    Accessible.ignored: !row.showsMark
                    onClicked: row.action("select")
                    HiddenControlGuard { objectName: "markGuard"; shown: row.showsMark }
                }
            }
        }

        LibrarySelectionOutline { anchors.fill: parent; cornerRadius: 16; selected: row.isSelected }
        RowContextMenu { moreMenu: more; available: !row.isSelecting }
    }

    // --- dragging this phrase

    // What follows the pointer: the card's outline with the phrase's name.
    Rectangle {
        id: ghost
        objectName: "dragGhost"
        visible: row.dragging
        width: card.width
        height: card.height
        radius: 16
        color: VelorPalette.card
        opacity: 0.85
        border.width: 1
        border.color: VelorPalette.accent
        Text {
            x: 52
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 68
            text: row.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: VelorPalette.headlineSize
            font.weight: Font.DemiBold
            color: VelorPalette.primaryText
        }
        Drag.dragType: Drag.Internal
        Drag.source: row
        Drag.keys: [row.orderType]
        Drag.mimeData: ({ [row.orderType]: row.key })
        Drag.supportedActions: Qt.MoveAction
    }
    // On the row itself, so a drag may start anywhere on it: the handler only watches the press
    // (the controls under the pointer still get it) and takes the pointer once it moves up or down.
    DragHandler {
        id: dragHandler
        enabled: row.dragEnabled
        target: ghost
        xAxis.enabled: false
        onActiveChanged: {
            if (active) {
                ghost.x = 0
                ghost.y = card.y
                // The pointer's place in the moving card, so the drop sees where the pointer is.
                ghost.Drag.hotSpot = Qt.point(centroid.pressPosition.x, centroid.pressPosition.y - card.y)
                ghost.Drag.active = true
            } else {
                ghost.Drag.drop()
                ghost.x = 0
                ghost.y = card.y
            }
        }
    }

    // --- dropping another phrase here

    DropArea {
        objectName: "dropArea"
        anchors.fill: parent
        enabled: row.dragEnabled
        keys: [row.orderType]
        // Only phrases dragged inside Velor: a drag from another program has no source here.
        onEntered: drag => {
            if (!drag.source || drag.source.key === undefined) {
                drag.accepted = false
                return
            }
            row.dropBelow = LibraryRules.dropsBelow(drag.y, row.height)
        }
        onPositionChanged: drag => {
            if (drag.source && drag.source.key !== undefined)
                row.dropBelow = LibraryRules.dropsBelow(drag.y, row.height)
        }
        onExited: row.dropBelow = undefined
        onDropped: drop => {
            const below = LibraryRules.dropsBelow(drop.y, row.height)
            row.dropBelow = undefined
            if (!drop.source || drop.source.key === undefined) {
                drop.accepted = false
                return
            }
            drop.acceptProposedAction()
            row.dropped(drop.source.key, below)
        }
    }

    // Where the phrase would go: a line in the gap above or below the card.
    Rectangle {
        objectName: "insertionLine"
        visible: row.dropBelow !== undefined
        width: parent.width
        height: 2
        radius: 1
        y: row.dropBelow === true ? parent.height - height : 0
        color: VelorPalette.accent
    }
}
