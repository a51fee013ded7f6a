import QtQuick
import QtQuick.Controls.Basic
import Velor

// The library page of the main window ("资料"): the title with the search and add controls (signed
// in only), the mode tabs (词典, 剪贴板, 常用语, 知识库) with the reading indicator, then, by
// precedence: the sign-in prompt, the clipboard library, the loading card, or the mode's list.
// The editors, the detail view and the file chooser open over it. All state and actions are the
// page model's (ContextPageModel): given as `page`, or made for the main window's sign-in
// manager (`authManager`, which the window sets when it loads the page) through ContextPages.
Rectangle {
    id: view
    property ContextPageModel page: null
    property QtObject authManager: null
    property QtObject router: null

    function adopt() {
        if (page || !authManager)
            return
        const made = ContextPages.make(authManager, view)
        if (!made)
            return
        made.router = Qt.binding(() => view.router)
        page = made
        page.appeared()
    }

    objectName: "contextView"
    color: VelorPalette.pageBackground
    Component.onCompleted: page ? page.appeared() : adopt()
    onAuthManagerChanged: adopt()

    // A header button: the symbol on a quiet rounded face.
    component HeaderButton: PlainButton {
        id: headerButton
        property string symbol
        implicitWidth: 32
        implicitHeight: 32
        hoverEnabled: true
        ringRadius: 9
        background: Rectangle {
            radius: 7
            color: headerButton.hovered ? VelorPalette.hoverFill : VelorPalette.subtleFill
            border.width: 1
            border.color: VelorPalette.hairline
        }
        contentItem: Item { HeaderActionIcon { anchors.centerIn: parent; symbol: headerButton.symbol } }
        VelorPointingHand {}
    }

    Loader {
        anchors.fill: parent
        active: view.page !== null
        sourceComponent: Item {
            id: pageRoot
            readonly property ContextPageModel page: view.page

            Shortcut {
                sequences: [StandardKey.Find]
                enabled: pageRoot.page.signedIn
                onActivated: pageRoot.page.openSearch()
            }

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
                    z: 1

                    // Row 1: the title, then the search and add controls.
                    Item {
                        width: parent.width
                        height: Math.max(title.implicitHeight, 36)
                        z: 1
                        Text {
                            id: title
                            objectName: "pageTitle"
                            anchors.verticalCenter: parent.verticalCenter
                            text: L10n.format("资料")
                            font.pixelSize: 30
                            font.weight: Font.Bold
                            color: VelorPalette.primaryText
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 18
                            visible: pageRoot.page.signedIn

                            HeaderButton {
                                objectName: "searchButton"
                                visible: !pageRoot.page.showingLibrarySearch
                                symbol: "magnifyingglass"
                                Accessible.name: pageRoot.page.searchPlaceholder
                                PlainToolTip { visible: parent.hovered; text: pageRoot.page.searchPlaceholder }
                                onClicked: pageRoot.page.openSearch()
                            }
                            Rectangle {
                                objectName: "searchField"
                                visible: pageRoot.page.showingLibrarySearch
                                width: 220
                                height: 36
                                radius: height / 2
                                color: VelorPalette.subtleFill
                                Row {
                                    anchors.fill: parent
                                    anchors.leftMargin: 10
                                    anchors.rightMargin: 10
                                    spacing: 8
                                    VelorSymbol {
                                        anchors.verticalCenter: parent.verticalCenter
                                        symbol: "magnifyingglass"
                                        size: 13
                                        color: VelorPalette.secondaryText
                                    }
                                    TextField {
                                        id: searchInput
                                        objectName: "searchInput"
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width - 13 - 16 - 2 * parent.spacing
                                        padding: 0
                                        background: null
                                        font.pixelSize: 13
                                        color: VelorPalette.primaryText
                                        placeholderText: pageRoot.page.searchPlaceholder
                                        placeholderTextColor: VelorPalette.tertiaryText
                                        Accessible.name: pageRoot.page.searchPlaceholder
                                        selectByMouse: true
                                        text: pageRoot.page.librarySearch
                                        onTextEdited: pageRoot.page.librarySearch = text
                                        onActiveFocusChanged: if (pageRoot.page.librarySearchFocused !== activeFocus) pageRoot.page.librarySearchFocused = activeFocus
                                        Keys.onEscapePressed: pageRoot.page.closeSearch()
                                        Connections {
                                            target: pageRoot.page
                                            function onSearchChanged() {
                                                if (pageRoot.page.librarySearchFocused && !searchInput.activeFocus)
                                                    searchInput.forceActiveFocus()
                                            }
                                        }
                                    }
                                    PlainButton {
                                        objectName: "closeSearchButton"
                                        ringRadius: 10
                                        anchors.verticalCenter: parent.verticalCenter
                                        implicitWidth: 16
                                        implicitHeight: 16
                                        Accessible.name: L10n.format("关闭搜索")
                                        background: null
                                        contentItem: VelorSymbol { symbol: "xmark.circle.fill"; size: 14; color: VelorPalette.secondaryText }
                                        onClicked: pageRoot.page.closeSearch()
                                        VelorPointingHand {}
                                        PlainToolTip { visible: parent.hovered; text: L10n.format("关闭搜索") }
                                    }
                                }
                            }

                            Item {
                                objectName: "addControl"
                                visible: pageRoot.page.mode !== "clipboard"
                                width: 32
                                height: 32
                                HeaderButton {
                                    id: addButton
                                    objectName: "addButton"
                                    anchors.fill: parent
                                    symbol: "plus"
                                    Accessible.name: pageRoot.page.addTooltip
                                    onClicked: {
                                        if (pageRoot.page.mode === "knowledge")
                                            addMenu.popupBelow(addButton)
                                        else
                                            pageRoot.page.requestAdd()
                                    }
                                }
                                InstantTooltip {
                                    text: pageRoot.page.addTooltip
                                    edge: "bottom"
                                    spacing: 10
                                    centerToTrailingEdge: 46
                                }
                                VelorMenu {
                                    id: addMenu
                                    objectName: "knowledgeAddMenu"
                                    VelorMenuItem { objectName: "addFile"; text: L10n.format("选择文件"); systemImage: "doc"; onTriggered: pageRoot.page.requestKnowledgeAdd("file") }
                                    VelorMenuItem { objectName: "addURL"; text: L10n.format("添加 URL"); systemImage: "globe"; onTriggered: pageRoot.page.requestKnowledgeAdd("url") }
                                    VelorMenuItem { objectName: "addText"; text: L10n.format("笔记文本"); systemImage: "doc.text"; onTriggered: pageRoot.page.requestKnowledgeAdd("text") }
                                }
                            }
                        }
                    }

                    // Row 2: the modes, and the indicator while a list with rows is read again.
                    Row {
                        spacing: 10
                        SegmentedTabs {
                            objectName: "modeTabs"
                            anchors.verticalCenter: parent.verticalCenter
                            items: pageRoot.page.tabs
                            selection: pageRoot.page.mode
                            onPicked: value => pageRoot.page.mode = value
                        }
                        BusyIndicator {
                            objectName: "refreshIndicator"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: pageRoot.page.showsRefreshIndicator
                            running: visible
                            implicitWidth: 16
                            implicitHeight: 16
                            Accessible.name: L10n.format("正在读取资料...")
                        }
                    }
                }

                Item {
                    id: contentArea
                    objectName: "contentArea"
                    anchors.top: header.bottom
                    anchors.topMargin: 18
                    anchors.bottom: parent.bottom
                    width: parent.width

                    ContextEmptyView {
                        objectName: "signedOutView"
                        visible: pageRoot.page.content === "signedOut"
                        width: parent.width
                        systemImage: "person.crop.circle.badge.exclamationmark"
                        title: L10n.format("登录后查看资料")
                        subtitle: L10n.format("Velor 会同步你的词典、常用语和知识库。")
                    }
                    Loader {
                        anchors.fill: parent
                        active: pageRoot.page.content === "clipboard"
                        sourceComponent: ClipboardLibraryView {
                            objectName: "clipboardLibrary"
                            query: pageRoot.page.trimmedSearch
                            maxItems: pageRoot.page.clipboardItemCap
                        }
                    }
                    ContextLoadingView {
                        objectName: "loadingView"
                        visible: pageRoot.page.content === "loading"
                        width: parent.width
                    }
                    Loader {
                        objectName: "listLoader"
                        anchors.fill: parent
                        active: pageRoot.page.content === "list"
                        sourceComponent: pageRoot.page.mode === "phrases" ? phrasesList
                                       : pageRoot.page.mode === "knowledge" ? knowledgeList : dictionaryList
                    }
                    Component { id: dictionaryList; DictionarySection { width: contentArea.width + 10; height: contentArea.height; page: pageRoot.page } }
                    Component { id: phrasesList; PhrasesSection { page: pageRoot.page } }
                    Component { id: knowledgeList; KnowledgeSection { page: pageRoot.page } }
                }
            }

            // --- editors and the detail view, each made afresh when it opens

            Loader {
                active: pageRoot.page.showingDictionaryEditor
                sourceComponent: DictionaryEntryEditorView {
                    onSaveRequested: text => pageRoot.page.saveDictionaryBatch(text)
                    onDismissed: pageRoot.page.showingDictionaryEditor = false
                }
            }
            Loader {
                active: pageRoot.page.editingDictionaryEntry.term !== undefined
                sourceComponent: DictionaryEntryEditView {
                    readonly property var target: pageRoot.page.editingDictionaryEntry
                    term: target.term
                    index: target.index
                    entries: target.entries
                    automatic: target.automatic
                    performSave: text => pageRoot.page.saveDictionaryEditForView(text)
                    onDeleteRequested: pageRoot.page.deleteEditedDictionaryEntry()
                    onDismissed: pageRoot.page.closeDictionaryEdit()
                }
            }
            Loader {
                active: pageRoot.page.showingSnippetCreator
                sourceComponent: SnippetEditorView {
                    onSaveRequested: (name, body) => pageRoot.page.saveNewSnippet(name, body)
                    onDismissed: pageRoot.page.showingSnippetCreator = false
                }
            }
            Loader {
                active: pageRoot.page.editingSnippet.id !== undefined
                sourceComponent: SnippetEditorView {
                    initial: pageRoot.page.editingSnippet
                    onSaveRequested: (name, body) => pageRoot.page.saveEditedSnippet(name, body)
                    onDismissed: pageRoot.page.closeSnippetEdit()
                }
            }
            Loader {
                active: pageRoot.page.showingKnowledgeTextCreator
                sourceComponent: KnowledgeTextEditorView {
                    onSaveRequested: (title, text) => pageRoot.page.saveKnowledgeText(title, text)
                    onDismissed: pageRoot.page.showingKnowledgeTextCreator = false
                }
            }
            Loader {
                active: pageRoot.page.showingKnowledgeURLCreator
                sourceComponent: KnowledgeURLEditorView {
                    onSaveRequested: (title, link) => pageRoot.page.saveKnowledgeURL(title, link)
                    onDismissed: pageRoot.page.showingKnowledgeURLCreator = false
                }
            }
            Loader {
                active: pageRoot.page.editingKnowledgeItem.id !== undefined
                sourceComponent: KnowledgeTitleEditorView {
                    originalTitle: pageRoot.page.editingKnowledgeItem.title
                    onSaveRequested: title => pageRoot.page.renameEditedKnowledgeItem(title)
                    onDismissed: pageRoot.page.closeKnowledgeTitleEdit()
                }
            }
            Loader {
                active: pageRoot.page.detail !== null
                sourceComponent: KnowledgeDetailView {
                    detail: pageRoot.page.detail
                    onDismissed: pageRoot.page.closeDetail()
                }
            }
        }
    }
}
