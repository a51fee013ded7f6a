import QtQuick
import QtQuick.Controls.Basic
import Velor

// One line of the dictionary list on a card: the origin's symbol (its help text, or the title),
// the word as a button, then the "more" menu and the selection mark. The menu and the mark show,
// take clicks and reach assistive technology only while the pointer is over the row or one of
// its controls has the keyboard focus; in selection mode the mark always shows and the menu never.
// Hidden controls keep their place. The context menu (right click) holds the menu's entries
// outside selection mode.
Item {
    id: row
    property string title
    property string symbolName
    property string symbolHelp
    property bool isSelecting: false
    property bool isSelected: false
    signal select()
    signal tap()
    signal deleteRequested()

    readonly property bool hovering: hover.hovered
    readonly property bool focusInside: term.activeFocus || more.activeFocus || mark.activeFocus
    readonly property var revealed: LibraryRules.revealedControls(hovering, focusInside, false, isSelecting)
    readonly property bool showsMore: revealed.menu
    readonly property bool showsMark: revealed.mark

    implicitHeight: Math.max(44, content.implicitHeight + 16)

    CardBackground { anchors.fill: parent; cornerRadius: 10 }
    HoverHandler { id: hover }

    Row {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        Item {
            id: icon
            visible: row.symbolName.length > 0
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            VelorSymbol { anchors.centerIn: parent; symbol: row.symbolName; size: 14; color: VelorPalette.secondaryText }
            InstantTooltip { text: row.symbolHelp.length > 0 ? row.symbolHelp : row.title; edge: "bottom" }
        }

        PlainButton {
            id: term
            objectName: "termButton"
            width: content.width - (icon.visible ? icon.width + content.spacing : 0) - trailing.width - content.spacing
            height: 28
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.TabFocus
            hoverEnabled: true
            Accessible.name: row.title
            background: null
            contentItem: Text {
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 13
                color: VelorPalette.primaryText
            }
            onClicked: row.tap()
            VelorPointingHand {}
            PlainToolTip { objectName: "termToolTip"; visible: term.hovered; text: row.title }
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
                    entryName: row.title
                    anchors.fill: parent
                    focusPolicy: Qt.TabFocus
                    opacity: row.showsMore ? 1 : 0
                    Accessible.ignored: !row.showsMore
                    VelorMenuItem { objectName: "menu_edit"; text: L10n.format("编辑"); systemImage: "pencil"; onTriggered: row.tap() }
                    VelorMenuItem { objectName: "menu_select"; text: L10n.format("选择"); systemImage: "checkmark.circle"; onTriggered: row.select() }
                    DeleteMenuItem { objectName: "menu_delete"; divider: true; onTriggered: row.deleteRequested() }
                }
                HiddenControlGuard { objectName: "moreGuard"; shown: row.showsMore }
            }
            LibrarySelectionMark {
                id: mark
                entryName: row.title
                objectName: "selectionMark"
                focusPolicy: Qt.TabFocus
                anchors.verticalCenter: parent.verticalCenter
                isSelected: row.isSelected
                opacity: row.showsMark ? 1 : 0
                Accessible.ignored: !row.showsMark
                onClicked: row.select()
                HiddenControlGuard { objectName: "markGuard"; shown: row.showsMark }
            }
        }
    }

    LibrarySelectionOutline { anchors.fill: parent; cornerRadius: 10; selected: row.isSelected }

    RowContextMenu { moreMenu: more; available: !row.isSelecting }
}
