import QtQuick
import QtQuick.Controls.Basic
import Velor

// One persona of the souls page: the icon tile, the name (a system persona's through the string
// tables) and the subtitle (the tagline, "系统灵魂" for a system persona without one, else the
// prompt; two lines at most), and a spinner while it is saved or else a check mark while it is
// active. A click anywhere on the line selects it. The user's own personas also have "编辑" and
// "删除" in a more menu and a context menu; the more button shows and takes clicks only while the
// row is hovered, a control of the row has keyboard focus, or a screen reader runs, and keeps its
// place otherwise.
Item {
    id: row
    property var soul: ({})
    property bool isActive: false
    property bool isSaving: false
    property bool editable: false
    signal selected()
    signal editRequested()
    signal deleteRequested()

    readonly property bool isHovering: hover.hovered
    readonly property bool focusInside: selectButton.activeFocus || moreButton.activeFocus
    readonly property bool showsMore: isHovering || focusInside || SoulsBridge.screenReaderRunning

    objectName: "soulRow_" + (soul.id ?? "")
    implicitHeight: layout.height + 26
    width: parent ? parent.width : implicitWidth

    HoverHandler { id: hover }

    Row {
        id: layout
        y: 13
        width: row.width
        height: Math.max(selectButton.implicitHeight, moreSlot.height)
        spacing: 12

        PlainButton {
            id: selectButton
            objectName: "selectButton"
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - (row.editable ? moreSlot.width + layout.spacing : 0)
            implicitHeight: label.implicitHeight
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            Accessible.name: L10n.follow(SoulsBridge.displayName(row.soul))
            Accessible.selectable: true
            Accessible.selected: row.isActive
            ToolTip.visible: hovered
            ToolTip.delay: 700
            ToolTip.text: L10n.format("选择有趣的灵魂")
            background: null
            ringRadius: 10
            contentItem: Item {
                id: label
                implicitHeight: Math.max(icon.height, texts.implicitHeight)
                SoulIconView {
                    id: icon
                    anchors.verticalCenter: parent.verticalCenter
                    soul: row.soul
                }
                Column {
                    id: texts
                    anchors.left: icon.right
                    anchors.leftMargin: 12
                    anchors.right: mark.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        objectName: "soulName"
                        width: parent.width
                        text: L10n.follow(SoulsBridge.displayName(row.soul))
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        elide: Text.ElideRight
                        color: VelorPalette.primaryText
                    }
                    Text {
                        objectName: "soulSubtitle"
                        width: parent.width
                        text: L10n.follow(SoulsBridge.subtitle(row.soul))
                        textFormat: Text.PlainText
                        font.pixelSize: VelorPalette.calloutSize
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: VelorPalette.secondaryText
                    }
                }
                Item {
                    id: mark
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18; height: 18
                    SoulSavingIndicator {
                        objectName: "savingSpinner"
                        anchors.fill: parent
                        visible: row.isSaving
                    }
                    VelorSymbol {
                        objectName: "activeMark"
                        anchors.centerIn: parent
                        visible: !row.isSaving && row.isActive
                        symbol: "checkmark.circle.fill"
                        size: 17
                        color: VelorPalette.accent
                    }
                }
            }
            onClicked: row.selected()
            VelorPointingHand {}
        }

        Item {
            id: moreSlot
            objectName: "moreSlot"
            visible: row.editable
            anchors.verticalCenter: parent.verticalCenter
            width: moreButton.width
            height: moreButton.height
            opacity: row.showsMore ? 1 : 0
            RowMoreMenu {
                id: moreButton
                objectName: "moreButton"
                entryName: L10n.follow(SoulsBridge.displayName(row.soul))
                focusPolicy: Qt.StrongFocus
                Accessible.ignored: !row.showsMore
                VelorMenuItem {
                    text: L10n.format("编辑")
                    systemImage: "pencil"
                    onTriggered: row.editRequested()
                }
                DeleteMenuItem {
                    divider: true
                    onTriggered: row.deleteRequested()
                }
            }
            HiddenControlGuard { shown: row.showsMore }
        }
    }

    RowContextMenu { moreMenu: moreButton; available: row.editable }
}
