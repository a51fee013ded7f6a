import QtQuick
import QtQuick.Controls.Basic
import Velor

// The knowledge mode: the selection bar while selecting, the error line of the last failed
// retrieval switch, then the items in the store's order (narrowed by the search), or the empty
// view, or "没有找到匹配的内容"; below, the count against the account's limit with the total size.
ListView {
    id: list
    readonly property FocusReveal focusReveal: FocusReveal { view: list }
    property QtObject page
    readonly property QtObject section: page ? page.knowledge : null

    objectName: "knowledgeList"
    clip: true
    spacing: 10
    model: section ? section.rows : null
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ThinScrollBar {}

    header: Column {
        width: list.width
        spacing: 12
        bottomPadding: list.count > 0 ? 12 : 0

        ContextLead { width: parent.width; page: list.page }

        LibrarySelectionBar {
            objectName: "selectionBar"
            visible: list.section.selecting
            width: parent.width
            countText: L10n.format("已选择 {0} 条", [L10n.formatNumber(list.section.selectedCount)])
            allSelected: list.section.allSelected
            canDelete: list.section.selectedCount > 0
            onToggleAll: list.section.toggleAll()
            onDeleteRequested: list.section.requestBatchDeletion()
            onDone: list.section.endSelection()
        }
        Row {
            objectName: "toggleError"
            visible: list.section.toggleError.length > 0
            spacing: 6
            VelorSymbol { symbol: "exclamationmark.circle"; size: 12; color: VelorPalette.warningText; anchors.verticalCenter: parent.verticalCenter }
            Text {
                text: list.section.toggleError
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: VelorPalette.warningText
            }
        }
        ContextEmptyView {
            objectName: "emptyView"
            visible: !list.section.hasItems
            width: parent.width
            systemImage: "tray.full"
            title: L10n.format("尚无知识库内容")
            subtitle: L10n.format("保存文件、网页或长文本后，说说时会自动参考里面的相关内容。")
            actionTitle: L10n.format("选择文件")
            action: () => list.section.chooseFile()
        }
        Text {
            objectName: "noMatchText"
            visible: list.section.noMatch
            topPadding: 12
            bottomPadding: 12
            leftPadding: 2
            text: L10n.format("没有找到匹配的内容")
            font.pixelSize: VelorPalette.calloutSize
            color: VelorPalette.secondaryText
        }
    }

    delegate: KnowledgeRow {
        id: knowledgeRow
        required property var model
        objectName: "knowledge_" + model.key
        width: list.width
        key: model.key
        symbolName: model.symbol
        title: model.title
        subtitle: model.subtitle
        failed: model.failed
        dimmed: model.dimmed
        isImage: model.isImage
        switchOn: model.switchOn
        isToggling: model.toggling
        isSelecting: list.section.selecting
        isSelected: model.selected
        screenReaderRunning: list.page.screenReaderRunning
        onAction: action => list.section.run(knowledgeRow.key, action)
        onToggled: enabled => list.section.toggle(knowledgeRow.key, enabled)
    }

    footer: Item {
        width: list.width
        height: list.section.hasItems ? countFooter.implicitHeight + 24 : 12
        LibraryCountFooter {
            id: countFooter
            objectName: "countFooter"
            visible: list.section.hasItems
            y: 12
            width: parent.width
            text: list.section.countText
        }
    }

    LibraryConfirmation {
        objectName: "knowledgeBatchDeletion"
        shown: list.section.showingBatchDeletion
        title: L10n.format("删除选中的 {0} 条知识库资料？", [list.section.pendingCount])
        message: L10n.format("删除后会从服务器同步移除。")
        onConfirmed: list.section.confirmBatchDeletion()
        onCancelled: list.section.cancelBatchDeletion()
    }
}
