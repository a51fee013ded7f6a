import QtQuick
import QtQuick.Controls.Basic
import Velor

// The dictionary mode: the origin tabs with their counts over the search's matches (the
// selection bar in their place while selecting), then the words newest first in a grid of
// columns at least 240 px wide, or the empty view, or one line saying why nothing shows. Only the
// rows near the visible area are made.
GridView {
    id: grid
    readonly property FocusReveal focusReveal: FocusReveal { view: grid }
    property QtObject page
    readonly property QtObject section: page ? page.dictionary : null
    // The visible width; the grid itself reaches 10 px further so every column has its gap after it.
    readonly property real contentAreaWidth: width - 10
    readonly property int columns: Math.max(1, Math.floor(width / 250))

    objectName: "dictionaryList"
    clip: true
    cellWidth: width / columns
    cellHeight: 54
    model: section ? section.rows : null
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ThinScrollBar { x: grid.contentAreaWidth - width }

    Connections {
        target: grid.section
        function onScrollRequested(row) {
            if (row >= 0)
                grid.positionViewAtIndex(row, GridView.Beginning)
        }
    }

    header: Column {
        width: grid.contentAreaWidth
        spacing: 12
        bottomPadding: 12

        ContextLead { width: parent.width; page: grid.page }

        Item {
            width: parent.width
            height: Math.max(44, tabsRow.implicitHeight, bar.implicitHeight)
            Row {
                id: tabsRow
                objectName: "originTabs"
                visible: !grid.section.selecting
                anchors.verticalCenter: parent.verticalCenter
                spacing: 20
                Repeater {
                    model: [
                        { filter: "all", title: L10n.format("全部"), count: grid.section.allCount },
                        { filter: "auto", title: L10n.format("自动学到"), count: grid.section.autoCount },
                        { filter: "manual", title: L10n.format("我添加的"), count: grid.section.manualCount }
                    ]
                    delegate: PlainButton {
                        id: tab
                        required property var modelData
                        readonly property bool selected: grid.section.filter === modelData.filter
                        objectName: "filter_" + modelData.filter
                        implicitWidth: tabLabel.implicitWidth
                        implicitHeight: 44
                        Accessible.name: modelData.title
                        Accessible.selectable: true
                        Accessible.selected: selected
                        background: null
                        contentItem: Item {
                            Row {
                                id: tabLabel
                                anchors.bottom: parent.bottom
                                anchors.bottomMargin: 12
                                spacing: 5
                                Text {
                                    id: tabTitle
                                    text: tab.modelData.title
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.weight: tab.selected ? Font.DemiBold : Font.Normal
                                    color: tab.selected ? VelorPalette.primaryText : VelorPalette.secondaryText
                                }
                                Text {
                                    objectName: "count"
                                    anchors.baseline: tabTitle.baseline
                                    text: String(tab.modelData.count)
                                    font.pixelSize: VelorPalette.captionSize
                                    color: VelorPalette.secondaryText
                                }
                            }
                            Rectangle {
                                anchors.left: parent.left
                                anchors.bottom: parent.bottom
                                width: tabLabel.width
                                height: 3
                                radius: 1.5
                                color: tab.selected ? VelorPalette.primaryText : "transparent"
                            }
                        }
                        onClicked: grid.section.filter = modelData.filter
                        VelorPointingHand {}
                    }
                }
            }
            LibrarySelectionBar {
                id: bar
                objectName: "selectionBar"
                visible: grid.section.selecting
                width: parent.width
                anchors.verticalCenter: parent.verticalCenter
                countText: L10n.format("已选择 {0} 个词", [L10n.formatNumber(grid.section.selectedCount)])
                allSelected: grid.section.allSelected
                canDelete: grid.section.selectedCount > 0
                onToggleAll: grid.section.toggleAll()
                onDeleteRequested: grid.section.requestBatchDeletion()
                onDone: grid.section.endSelection()
            }
        }

        ContextEmptyView {
            objectName: "emptyView"
            visible: !grid.section.hasWords
            width: parent.width
            systemImage: "book.closed"
            title: L10n.format("尚无词典内容")
            subtitle: L10n.format("添加人名、品牌名、专业术语后，Velor 会在语音识别时优先按这里的写法输出。")
            actionTitle: L10n.format("新增词典")
            action: () => grid.page.showingDictionaryEditor = true
        }
        Text {
            objectName: "emptyListText"
            visible: grid.section.hasWords && grid.count === 0
            width: parent.width
            topPadding: 12
            bottomPadding: 12
            leftPadding: 2
            wrapMode: Text.Wrap
            text: grid.section.emptyListText
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.calloutSize
            color: VelorPalette.secondaryText
        }
    }

    delegate: Item {
        id: cell
        required property var model
        required property int index
        width: grid.cellWidth
        height: grid.cellHeight
        ContextSimpleRow {
            objectName: "word_" + cell.model.term
            width: parent.width - 10
            height: 44
            title: cell.model.term
            symbolName: cell.model.automatic ? "sparkles" : "character.textbox"
            symbolHelp: cell.model.automatic ? L10n.format("从你对听写结果的修改中学到") : L10n.format("你添加的词")
            isSelecting: grid.section.selecting
            isSelected: cell.model.selected
            onSelect: grid.section.toggleSelection(cell.model.term)
            onTap: grid.section.tapRow(cell.index)
            onDeleteRequested: grid.section.deleteRow(cell.model.term)
        }
    }

    LibraryConfirmation {
        objectName: "dictionaryDeletion"
        shown: grid.section.showingDeletion
        title: grid.section.deletionTitle
        message: grid.section.deletionMessage
        onConfirmed: grid.section.confirmBatchDeletion()
        onCancelled: grid.section.cancelBatchDeletion()
    }
}
