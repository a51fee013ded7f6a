import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velor

// The history page of the main window: the header (title, cloud-sync switch, "more" menu with
// retention, export and clear-all; the filter tabs), then, by precedence, the sign-in prompt, the
// loading card, the failure card, or the statistics card with the day sections of rows. The
// notice floats at the top. All state and actions are the page model's (HistoryPageModel):
// given as `page`, or made for the main window's sign-in manager (`authManager`, which the window
// sets when it loads the page) through HistoryPages.
Rectangle {
    id: view
    property HistoryPageModel page: null
    property QtObject authManager: null

    // Makes the page's model once the window handed over its sign-in manager, and loads it.
    function adopt() {
        if (page || !authManager)
            return
        page = HistoryPages.make(authManager, view)
        if (page)
            page.load()
    }

    color: VelorPalette.macPageBackground
    Component.onCompleted: page ? page.load() : adopt()
    onAuthManagerChanged: adopt()

    Loader {
        anchors.fill: parent
        active: view.page !== null
        sourceComponent: Item {
            Item {
                id: column
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.topMargin: 32
                anchors.bottomMargin: 32
                width: Math.min(980, view.width - 64)

                Column {
                    id: header
                    width: parent.width
                    spacing: 14

                    Item {
                        width: parent.width
                        height: Math.max(title.implicitHeight, 28)
                        Text {
                            id: title
                            objectName: "pageTitle"
                            anchors.verticalCenter: parent.verticalCenter
                            text: L10n.format("历史记录")
                            font.pixelSize: 30
                            font.weight: Font.Bold
                            color: VelorPalette.primaryText
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 12
                            VelorSwitch {
                                objectName: "syncSwitch"
                                visible: view.page.showsSyncSwitch
                                anchors.verticalCenter: parent.verticalCenter
                                text: L10n.format("云同步历史")
                                showsLabel: true
                                checked: view.page.syncOn
                                onToggled: view.page.syncOn = checked
                                VelorPointingHand {}
                                ToolTip.visible: hovered
                                ToolTip.text: L10n.format("在你登录的设备之间同步文字历史")
                            }
                            PlainButton {
                                id: more
                                objectName: "moreMenuButton"
                                anchors.verticalCenter: parent.verticalCenter
                                implicitWidth: 40; implicitHeight: 40
                                Accessible.name: L10n.format("更多")
                                contentItem: Item { HeaderActionIcon { anchors.centerIn: parent; symbol: "ellipsis" } }
                                background: null
                                onClicked: moreMenu.opened ? moreMenu.close() : moreMenu.popupBelow(more)
                                VelorPointingHand {}
                                InstantTooltip { text: L10n.format("更多"); edge: "top"; spacing: 10; suppressed: moreMenu.visible }
                            }
                        }
                    }

                    SegmentedTabs {
                        objectName: "filterTabs"
                        items: [
                            { value: "all", title: L10n.format("全部") },
                            { value: "dictate", title: L10n.format("听写") },
                            { value: "ask", title: L10n.format("说说") }
                        ]
                        selection: view.page.filter
                        onPicked: value => view.page.filter = value
                    }
                }

                VelorMenu {
                    id: moreMenu
                    objectName: "moreMenu"
                    background: Rectangle { implicitWidth: 200; radius: 8; color: VelorPalette.card; border.color: VelorPalette.hairline }
                    VelorMenu {
                        id: retentionMenu
                        objectName: "retentionMenu"
                        title: L10n.format("保留历史")
                        Repeater {
                            model: [
                                { period: "forever", title: L10n.format("永久") },
                                { period: "days30", title: L10n.format("30 天") },
                                { period: "days7", title: L10n.format("7 天") },
                                { period: "off", title: L10n.format("关闭", [], "开关") }
                            ]
                            delegate: VelorMenuItem {
                                required property var modelData
                                objectName: "retention_" + modelData.period
                                text: modelData.title
                                systemImage: "clock"
                                checkable: true
                                checked: view.page.retention === modelData.period
                                onTriggered: view.page.retention = modelData.period
                            }
                        }
                    }
                    VelorMenuItem {
                        objectName: "exportItem"
                        visible: view.page.showsExport
                        height: visible ? implicitHeight : 0
                        text: L10n.format("导出为 .txt")
                        systemImage: "square.and.arrow.up"
                        enabled: view.page.hasEntries
                        onTriggered: view.page.exportText()
                    }
                    VelorMenuItem {
                        objectName: "clearItem"
                        divider: true
                        destructive: true
                        text: L10n.format("清空历史…")
                        systemImage: "trash"
                        enabled: view.page.hasEntries
                        onTriggered: clearConfirm.open()
                    }
                }

                ConfirmationDialog {
                    id: clearConfirm
                    objectName: "clearConfirm"
                    title: L10n.format("清空全部历史记录？")
                    message: L10n.format("不可撤销。")
                    confirmTitle: L10n.format("清空")
                    cancelTitle: L10n.format("取消")
                    destructive: true
                    onAccepted: view.page.clearAll()
                }

                Item {
                    id: content
                    objectName: "contentArea"
                    anchors.top: header.bottom
                    anchors.topMargin: 22
                    anchors.bottom: parent.bottom
                    width: parent.width

                    HistoryEmptyView {
                        objectName: "signedOutView"
                        visible: view.page.contentState === "signedOut"
                        width: parent.width
                        systemImage: "person.crop.circle.badge.exclamationmark"
                        title: L10n.format("登录后查看历史")
                        subtitle: L10n.format("Velor 会同步你的听写、说说和翻译记录。")
                    }
                    HistoryLoadingView {
                        objectName: "loadingView"
                        visible: view.page.contentState === "loading"
                        width: parent.width
                    }
                    HistoryEmptyView {
                        objectName: "failedView"
                        visible: view.page.contentState === "failed"
                        width: parent.width
                        systemImage: "exclamationmark.triangle"
                        title: L10n.format("同步失败")
                        subtitle: view.page.errorText
                    }

                    ListView {
                        id: list
                        objectName: "historyList"
                        visible: view.page.contentState === "list"
                        anchors.fill: parent
                        clip: true
                        spacing: 0
                        model: view.page.rows
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ThinScrollBar {}
                        reuseItems: true
                        // No current row: the view would give the keyboard's focus to it (the first
                        // row, far above) whenever rows come in while a row's button holds it.
                        currentIndex: -1
                        // Tab goes from row to row, each scrolled into sight.
                        readonly property FocusReveal focusReveal: FocusReveal { view: list }

                        header: Column {
                            width: list.width
                            spacing: 18
                            bottomPadding: 18
                            HistoryStatsCard {
                                objectName: "statsCard"
                                width: parent.width
                                stats: view.page.stats
                                usageByDay: view.page.usageByDay
                                spanDays: view.page.statsWindowDays
                            }
                            Item {
                                visible: list.count === 0
                                width: parent.width
                                height: noLocal.implicitHeight + 40
                                HistoryEmptyView {
                                    id: noLocal
                                    objectName: "noLocalHistory"
                                    y: 40
                                    width: parent.width
                                    systemImage: "clock"
                                    title: L10n.format("本机还没有历史")
                                    subtitle: L10n.format("用快捷键完成一次听写或说说后会显示在这里。上方图表统计的是账号在所有设备上的用量。")
                                }
                            }
                        }

                        section.property: "section"
                        section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
                        section.delegate: HistoryDateHeader {
                            required property string section
                            width: list.width
                            label: section
                            z: 2
                        }

                        delegate: Item {
                            id: slot
                            required property var model
                            required property int index
                            width: list.width
                            height: card.implicitHeight + (model.lastInSection ? 18 : 0)
                            HistoryGroupCard {
                                id: card
                                width: parent.width
                                first: slot.model.firstInSection
                                last: slot.model.lastInSection
                                Item {
                                    width: parent.width
                                    height: rowView.implicitHeight
                                    Rectangle {
                                        // 48 px indented divider above every row but a day's first
                                        visible: !slot.model.firstInSection
                                        x: 48; width: parent.width - 48; height: 1
                                        color: VelorPalette.hairline
                                    }
                                    HistoryListRow {
                                        id: rowView
                                        objectName: "row_" + slot.model.logId
                                        width: parent.width
                                        entry: slot.model
                                        page: view.page
                                    }
                                }
                            }
                        }

                        footer: Item {
                            id: moreFooter
                            width: list.width
                            height: view.page.hasMore ? 36 : 0
                            // The next page is read at the list's end (onAtYEndChanged). The
                            // spinner exists only in the viewport: out of sight it would still ask
                            // for a frame after each frame while it runs.
                            Loader {
                                anchors.centerIn: parent
                                active: view.page.hasMore && moreFooter.y < list.contentY + list.height
                                        && moreFooter.y + moreFooter.height > list.contentY
                                sourceComponent: BusyIndicator { width: 16; height: 16 }
                            }
                        }
                        onAtYEndChanged: if (atYEnd && view.page.hasMore) view.page.loadMore()
                        // The keyboard reaching the last rows reads the next page too, so Tab goes on
                        // to its rows (the view scrolls only as far as the focused row).
                        Connections {
                            target: list.Window.window
                            function onActiveFocusItemChanged() {
                                const focused = list.Window.window ? list.Window.window.activeFocusItem : null
                                let inList = false
                                for (let item = focused; item && !inList; item = item.parent)
                                    inList = item === list.contentItem
                                if (!inList || !view.page.hasMore)
                                    return
                                const at = list.contentItem.mapFromItem(focused, 0, 0)
                                // After the focus change: rows coming while it is under way moved it.
                                if (list.indexAt(at.x, at.y) >= list.count - 3)
                                    Qt.callLater(view.page.loadMore)
                            }
                        }
                    }
                }
            }

            HistoryNoticeView {
                id: notice
                objectName: "notice"
                anchors.horizontalCenter: parent.horizontalCenter
                y: view.page.notice !== "" ? 20 : -height
                opacity: view.page.notice !== "" ? 1 : 0
                // Keeps the last text while it slides out.
                Connections {
                    target: view.page
                    function onNoticeChanged() { if (view.page.notice !== "") notice.message = view.page.notice }
                }
                z: 10
                Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
                Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
            }

            HistoryDetailView {
                objectName: "detailSheet"
                page: view.page
            }

            FeedbackSheetHost {}
        }
    }
}
