import QtQuick
import QtQuick.Controls.Basic
import Velor

// One knowledge item on a card: its kind's symbol on a tile, the title over the subtitle (orange
// when processing failed; the two at half opacity while a non-image item is switched off), then
// the "more" menu, the selection mark and the retrieval switch. The menu and the mark show, take
// clicks and reach assistive technology while the pointer is over the card, one of its controls
// has the keyboard focus or a screen reader runs; in selection mode the mark always shows and the
// menu never. The switch is disabled while it is switching or in selection mode; an image item
// has none (it never takes part in retrieval).
Item {
    id: row
    property string key
    property string symbolName
    property string title
    property string subtitle
    property bool failed: false
    property bool dimmed: false
    property bool isImage: false
    property bool switchOn: true
    property bool isToggling: false
    property bool isSelecting: false
    property bool isSelected: false
    property bool screenReaderRunning: false
    // "open", "edit", "select", "delete".
    signal action(string action)
    signal toggled(bool enabled)

    readonly property bool hovering: hover.hovered
    readonly property bool focusInside: contentButton.activeFocus || toggle.activeFocus || more.activeFocus || mark.activeFocus
    readonly property var revealed: LibraryRules.revealedControls(hovering, focusInside, screenReaderRunning, isSelecting)
    readonly property bool showsMore: revealed.menu
    readonly property bool showsMark: revealed.mark

    implicitHeight: Math.max(62, layout.implicitHeight + 32)

    CardBackground { anchors.fill: parent; cornerRadius: 16 }
    HoverHandler { id: hover }

    Row {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 13

        Rectangle {
            width: 30
            height: 30
            radius: 9
            color: VelorPalette.subtleFill
            anchors.verticalCenter: parent.verticalCenter
            VelorSymbol { objectName: "kindSymbol"; anchors.centerIn: parent; symbol: row.symbolName; size: 16; color: VelorPalette.secondaryText }
        }

        PlainButton {
            id: contentButton
            objectName: "contentButton"
            width: layout.width - 30 - trailing.width - 2 * layout.spacing
            implicitHeight: texts.implicitHeight
            anchors.verticalCenter: parent.verticalCenter
            focusPolicy: Qt.TabFocus
            Accessible.name: row.title
            Accessible.description: row.subtitle
            background: null
            opacity: row.dimmed ? 0.5 : 1
            contentItem: Column {
                id: texts
                spacing: 5
                Text {
                    objectName: "titleText"
                    width: parent.width
                    text: row.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: VelorPalette.headlineSize
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
                Text {
                    objectName: "subtitleText"
                    width: parent.width
                    text: row.subtitle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: VelorPalette.calloutSize
                    color: row.failed ? VelorPalette.warningText : VelorPalette.secondaryText
                }
            }
            onClicked: row.action("open")
            VelorPointingHand {}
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
                    VelorMenuItem { objectName: "menu_edit"; text: L10n.format("编辑"); systemImage: "pencil"; onTriggered: row.action("edit") }
                    VelorMenuItem { objectName: "menu_select"; text: L10n.format("选择"); systemImage: "checkmark.circle"; onTriggered: row.action("select") }
                    DeleteMenuItem { objectName: "menu_delete"; divider: true; onTriggered: row.action("delete") }
                }
                HiddenControlGuard { objectName: "moreGuard"; shown: row.showsMore }
            }
            LibrarySelectionMark {
                id: mark
                entryName: row.title
                objectName: "selectionMark"
                anchors.verticalCenter: parent.verticalCenter
                focusPolicy: Qt.TabFocus
                isSelected: row.isSelected
                opacity: row.showsMark ? 1 : 0
                Accessible.ignored: !row.showsMark
                onClicked: row.action("select")
                HiddenControlGuard { objectName: "markGuard"; shown: row.showsMark }
            }
            VelorSwitch {
                id: toggle
                objectName: "retrievalSwitch"
                anchors.verticalCenter: parent.verticalCenter
                showsLabel: false
                text: qsTr("启用")
                focusPolicy: Qt.TabFocus
                checked: row.switchOn
                enabled: !row.isToggling && !row.isSelecting && !row.isImage
                opacity: row.isImage ? 0 : 1
                Accessible.ignored: row.isImage
                // Named after its document: every row's switch was "启用".
                Accessible.name: row.title
                Accessible.description: qsTr("说说时参考这份文档")
                onToggled: {
                    const wanted = checked
                    // The store's state decides what the switch shows.
                    checked = Qt.binding(() => row.switchOn)
                    row.toggled(wanted)
                }
                VelorPointingHand {}
                PlainToolTip { visible: toggle.hovered && !row.isImage; text: qsTr("说说时参考这份文档") }
                HiddenControlGuard { objectName: "switchGuard"; shown: !row.isImage }
            }
        }
    }

    LibrarySelectionOutline { anchors.fill: parent; cornerRadius: 16; selected: row.isSelected }

    RowContextMenu { moreMenu: more; available: !row.isSelecting }
}
