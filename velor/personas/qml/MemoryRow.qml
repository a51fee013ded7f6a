import QtQuick
import QtQuick.Controls.Basic
import Velor

// One memory of the profile page: its text (selectable, never cut) and when it was written; a
// click on it edits it. "编辑" and "删除" sit in a more menu and a context menu; the more button
// shows and takes clicks only while the row is hovered, a control of the row has keyboard focus,
// or a screen reader runs. Deleting asks nothing.
Item {
    id: row
    property var memory: ({})
    signal tapped()
    signal deleteRequested()

    readonly property bool isHovering: hover.hovered
    readonly property bool focusInside: contentButton.activeFocus || moreButton.activeFocus
    readonly property bool showsMore: isHovering || focusInside || SkillsMemoriesBridge.screenReaderRunning

    objectName: "memoryRow_" + (memory.id ?? "")
    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(contentButton.implicitHeight, moreSlot.height) + 28

    HoverHandler { id: hover }

    PlainButton {
        id: contentButton
        objectName: "contentButton"
        y: 14
        width: row.width - moreSlot.width - 12
        implicitHeight: texts.implicitHeight
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.name: row.memory.content ?? ""
        background: null
        ringRadius: 8
        contentItem: Column {
            id: texts
            spacing: 8
            TextEdit {
                objectName: "memoryContent"
                width: parent.width
                text: row.memory.content ?? ""
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: 13
                color: VelorPalette.primaryText
                // The text stays selectable with a drag; a click on it opens the memory, as one
                // on its date does.
                TapHandler { onTapped: row.tapped() }
            }
            Text {
                objectName: "memoryDate"
                text: L10n.follow(SkillsMemoriesBridge.memoryDate(row.memory.createdAt ?? 0))
                font.pixelSize: 11
                color: VelorPalette.tertiaryText
            }
        }
        onClicked: row.tapped()
        VelorPointingHand {}
        InstantTooltip { text: qsTr("编辑记忆") }
    }

    Item {
        id: moreSlot
        objectName: "moreSlot"
        anchors.right: parent.right
        y: 14
        width: moreButton.width
        height: moreButton.height
        opacity: row.showsMore ? 1 : 0
        RowMoreMenu {
            id: moreButton
            objectName: "moreButton"
            entryName: row.memory.content ?? ""
            focusPolicy: Qt.StrongFocus
            Accessible.ignored: !row.showsMore
            VelorMenuItem {
                text: L10n.format("编辑")
                systemImage: "pencil"
                onTriggered: row.tapped()
            }
            DeleteMenuItem {
                objectName: "menu_delete"
                divider: true
                onTriggered: row.deleteRequested()
            }
        }
        HiddenControlGuard { shown: row.showsMore }
    }

    RowContextMenu { moreMenu: moreButton }
}
