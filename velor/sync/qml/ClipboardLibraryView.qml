import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velor

// The clipboard mode of the library page: the texts the account's clipboard library keeps, in the
// server's order, narrowed by the host's search text (`query`, used as given) and counted against
// the account's cap (`maxItems`). Each record is one scrolling line; it opens in a sheet, is
// copied as Velor's own copy, deleted at once, or selected with others for one confirmed deletion.
// The state and the actions are the model's (ClipboardLibraryModel over ClipboardCloud).
Item {
    id: view
    property string query
    property int maxItems: 20
    readonly property ClipboardLibraryModel library: library

    ClipboardLibraryModel {
        id: library
        query: view.query
        maxItems: view.maxItems
    }

    Component.onCompleted: library.appeared()
    onVisibleChanged: if (visible) library.appeared()

    // The entries of a record's "more" menu and context menu, in order.
    readonly property var menuEntries: [
        { action: "copy", title: L10n.format("复制"), symbol: "square.on.square" },
        { action: "select", title: L10n.format("选择"), symbol: "checkmark.circle" },
        { action: "delete", title: L10n.format("删除"), symbol: "trash", divider: true, destructive: true }
    ]

    function runMenuAction(itemId, action) {
        if (action === "copy")
            library.copy(itemId)
        else if (action === "select")
            library.toggleSelection(itemId)
        else if (action === "delete")
            library.deleteItem(itemId)
    }

    ListView {
        id: list
        readonly property FocusReveal focusReveal: FocusReveal { view: list }
        objectName: "clipboardList"
        anchors.fill: parent
        clip: true
        spacing: 12
        model: library.rows
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ThinScrollBar {}

        header: Column {
            width: list.width
            spacing: 12
            bottomPadding: (emptyState.visible || selectionBar.visible || noMatch.visible) && list.count > 0 ? 12 : 0

            Item {
                id: emptyState
                objectName: "emptyState"
                visible: library.itemCount === 0
                width: parent.width
                height: Math.max(220, emptyColumn.implicitHeight)
                Column {
                    id: emptyColumn
                    anchors.centerIn: parent
                    spacing: 12
                    VelorSymbol {
                        objectName: "emptySymbol"
                        anchors.horizontalCenter: parent.horizontalCenter
                        symbol: "list.clipboard"
                        size: 36
                        color: VelorPalette.tertiaryText
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("暂无内容")
                        font.pixelSize: VelorPalette.headlineSize
                        font.weight: Font.DemiBold
                        color: VelorPalette.primaryText
                    }
                }
            }

            LibrarySelectionBar {
                id: selectionBar
                objectName: "selectionBar"
                visible: library.selecting
                width: parent.width
                countText: L10n.format("已选择 {0} 条", [L10n.formatNumber(library.selectedCount)])
                allSelected: library.allSelected
                canDelete: library.selectedCount > 0
                onToggleAll: library.toggleAll()
                onDeleteRequested: library.requestBatchDeletion()
                onDone: library.endSelection()
            }

            Text {
                id: noMatch
                objectName: "noMatch"
                visible: library.noMatch
                topPadding: 12
                bottomPadding: 12
                leftPadding: 2
                text: L10n.format("没有找到匹配的内容")
                font.pixelSize: VelorPalette.calloutSize
                color: VelorPalette.secondaryText
            }
        }

        delegate: ClipboardRow {
            id: rowView
            // One row of ClipboardLibraryRows (its roles).
            required property var model
            objectName: "row_" + model.itemId
            width: list.width
            text: model.text
            isSelecting: library.selecting
            isSelected: model.selected
            copied: model.copied
            screenReaderRunning: library.screenReaderRunning
            menuEntries: view.menuEntries
            onSelect: library.toggleSelection(model.itemId)
            onOpenDetail: library.open(model.itemId)
            onMenuAction: action => view.runMenuAction(model.itemId, action)
        }

        footer: Item {
            width: list.width
            height: library.itemCount > 0 ? countFooter.implicitHeight + 12 + 20 : 20
            LibraryCountFooter {
                id: countFooter
                objectName: "countFooter"
                visible: library.itemCount > 0
                y: 12
                width: parent.width
                text: L10n.format("{0} / {1} 条 · 保留 {2} 天",
                                  [L10n.formatNumber(library.itemCount), L10n.formatNumber(view.maxItems), library.retentionDays])
            }
        }
    }

    // The question before a batch deletion: its title names the plain count of the selection.
    Popup {
        id: confirmation
        objectName: "batchDeletionConfirmation"
        readonly property ModalFocus keyboard: ModalFocus { popup: confirmation }
        readonly property string title: L10n.format("删除选中的 {0} 条剪贴板记录？", [library.selectedCount])
        modal: true
        dim: true
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 340
        padding: 20
        closePolicy: Popup.CloseOnEscape
        visible: library.showingBatchDeletion
        onClosed: library.showingBatchDeletion = false
        background: Rectangle { radius: 12; color: VelorPalette.card; border.color: VelorPalette.hairline }
        contentItem: Column {
            spacing: 18
            Text {
                objectName: "confirmationTitle"
                width: confirmation.availableWidth
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: confirmation.title
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: VelorPalette.primaryText
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                CapsuleButton {
                    objectName: "cancelDeletion"
                    text: qsTr("取消")
                    onClicked: confirmation.close()
                }
                CapsuleButton {
                    objectName: "confirmDeletion"
                    destructive: true
                    text: qsTr("删除")
                    onClicked: {
                        library.deleteSelected()
                        confirmation.close()
                    }
                }
            }
        }
    }

    ClipboardDetailView {
        objectName: "detailSheet"
        visible: library.detailOpen
        text: library.detailText
        onCopyRequested: library.copyDetail()
        onCloseRequested: library.closeDetail()
    }
}
