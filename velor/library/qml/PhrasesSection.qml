import QtQuick
import QtQuick.Controls.Basic
import Velor

// The phrases mode: the selection bar while selecting, then the phrases in the user's order
// (narrowed by the search), or the empty view, or "没有找到匹配的常用语"; the count of all
// phrases below. Rows are made as they scroll into view; dropping one phrase on another moves it.
ListView {
    id: list
    readonly property FocusReveal focusReveal: FocusReveal { view: list }
    property QtObject page
    readonly property QtObject section: page ? page.phrases : null

    objectName: "phrasesList"
    clip: true
    spacing: 0
    model: section ? section.rows : null
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ThinScrollBar {}

    header: Column {
        width: list.width
        spacing: 12
        bottomPadding: list.count > 0 ? 7 : 0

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
        ContextEmptyView {
            objectName: "emptyView"
            visible: list.section.totalCount === 0
            width: parent.width
            systemImage: "cube"
            title: L10n.format("尚无常用语")
            subtitle: L10n.format("添加地址、开票信息、账号等固定内容后，说出名称即可插入全文。")
            actionTitle: L10n.format("新增常用语")
            action: () => list.page.showingSnippetCreator = true
        }
        Text {
            objectName: "noMatchText"
            visible: list.section.noMatch
            topPadding: 12
            bottomPadding: 12
            leftPadding: 2
            text: L10n.format("没有找到匹配的常用语")
            font.pixelSize: VelorPalette.calloutSize
            color: VelorPalette.secondaryText
        }
    }

    delegate: PhraseRow {
        id: phraseRow
        required property var model
        objectName: "phrase_" + model.key
        width: list.width
        key: model.key
        name: model.name
        body: model.body
        isFirst: model.isFirst
        isLast: model.isLast
        isFiltering: list.section.filtering
        isSelecting: list.section.selecting
        isSelected: model.selected
        screenReaderRunning: list.page.screenReaderRunning
        onAction: action => list.section.run(phraseRow.key, action)
        onDropped: (data, below) => list.section.drop(data, phraseRow.key, below)
    }

    footer: Item {
        width: list.width
        height: list.section.totalCount > 0 ? countFooter.implicitHeight + 19 : 12
        LibraryCountFooter {
            id: countFooter
            objectName: "countFooter"
            visible: list.section.totalCount > 0
            y: 7
            width: parent.width
            text: L10n.format("共 {0} 项", [list.section.totalCount])
        }
    }

    LibraryConfirmation {
        objectName: "phraseBatchDeletion"
        shown: list.section.showingBatchDeletion
        title: L10n.format("删除选中的 {0} 条常用语？", [list.section.pendingCount])
        message: L10n.format("删除后会从服务器同步移除。")
        onConfirmed: list.section.confirmBatchDeletion()
        onCancelled: list.section.cancelBatchDeletion()
    }
}
