import QtQuick
import QtQuick.Controls.Basic
import Velor

// The profile page of the main window: the account's nickname (filled once from the account,
// saved with its own button) and the memories the service takes into account, each created,
// edited or deleted here. Signed out it shows only the sign-in hint.
Item {
    id: view
    property QtObject authManager
    property QtObject memoriesStore
    property QtObject statsStore

    readonly property bool signedIn: page.signedIn
    readonly property var memories: memoriesStore ? memoriesStore.memories : []
    readonly property bool isLoading: memoriesStore ? memoriesStore.isLoading : false
    readonly property bool isSaving: memoriesStore ? memoriesStore.isSaving : false
    readonly property bool hasError: memoriesStore ? memoriesStore.hasError : false
    readonly property string body: SkillsMemoriesBridge.memoriesBody(hasError, isLoading, memories.length)

    objectName: "profileView"

    ProfilePageModel {
        id: page
        authManager: view.authManager
        memoriesStore: view.memoriesStore
        statsStore: view.statsStore
        onNicknameSaved: nicknameField.focus = false
        onMemorySaveFinished: saved => {
            editor.saveFinished(saved || !view.memoriesStore ? "" : view.memoriesStore.changeErrorMessage)
            if (saved)
                editor.close()
        }
    }
    Component.onCompleted: page.appear()

    function openEditor(memory) {
        editor.memoryId = memory ? memory.id : 0
        editor.initial = memory ? memory.content : undefined
        editor.open()
    }

    ManagementPage {
        anchors.fill: parent
        title: L10n.format("个人资料")
        maxContentWidth: 900

        AccountCard {
            objectName: "signedOutCard"
            visible: !view.signedIn
            AccountRow {
                icon: "person.crop.circle.badge.exclamationmark"
                title: L10n.format("登录后可修改昵称和记忆")
            }
        }

        Column {
            objectName: "profileContent"
            visible: view.signedIn
            width: parent.width
            spacing: 18

            AccountCard {
                objectName: "nicknameCard"
                Column {
                    width: parent.width
                    Text {
                        topPadding: 14; bottomPadding: 14
                        text: qsTr("昵称")
                        font.pixelSize: VelorPalette.headlineSize
                        font.weight: Font.DemiBold
                        color: VelorPalette.primaryText
                    }
                    Rectangle { width: parent.width; height: 1; color: VelorPalette.hairline }
                    Item {
                        width: parent.width
                        height: Math.max(nicknameField.implicitHeight, 28) + 28
                        TextField {
                            id: nicknameField
                            objectName: "nicknameField"
                            Accessible.name: L10n.format("昵称")
                            anchors.left: parent.left
                            anchors.right: nicknameTrailing.left
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            placeholderText: qsTr("输入昵称")
                            placeholderTextColor: VelorPalette.tertiaryText
                            background: null
                            padding: 0
                            font.pixelSize: 13
                            color: VelorPalette.primaryText
                            selectByMouse: true
                            text: page.nickname
                            onTextEdited: page.editNickname(text)
                            onAccepted: page.startSaveNickname()
                        }
                        Row {
                            id: nicknameTrailing
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 12
                            Text {
                                objectName: "nicknameCounter"
                                anchors.verticalCenter: parent.verticalCenter
                                text: SkillsMemoriesBridge.nicknameCounter(page.nicknameCount, 30)
                                font.pixelSize: VelorPalette.calloutSize
                                color: page.nicknameCount > 30 ? VelorPalette.destructive : VelorPalette.secondaryText
                            }
                            BusyIndicator {
                                objectName: "nicknameSaving"
                                visible: page.savingNickname
                                running: visible
                                width: 16; height: 16
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            CapsuleButton {
                                objectName: "saveNicknameButton"
                                visible: !page.savingNickname && page.canSaveNickname
                                anchors.verticalCenter: parent.verticalCenter
                                primary: true
                                text: qsTr("保存")
                                onClicked: page.startSaveNickname()
                            }
                        }
                    }
                    Text {
                        objectName: "nicknameError"
                        visible: page.nicknameError.length > 0
                        width: parent.width
                        bottomPadding: 12
                        wrapMode: Text.Wrap
                        text: page.nicknameError
                        textFormat: Text.PlainText
                        font.pixelSize: VelorPalette.calloutSize
                        color: VelorPalette.destructive
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 8
                AccountCard {
                    objectName: "memoriesCard"
                    Column {
                        width: parent.width
                        Item {
                            width: parent.width
                            height: 28 + 28
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("我的记忆")
                                font.pixelSize: VelorPalette.headlineSize
                                font.weight: Font.DemiBold
                                color: VelorPalette.primaryText
                            }
                            Row {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 10
                                BusyIndicator {
                                    objectName: "memoriesLoading"
                                    visible: view.isLoading
                                    running: visible
                                    width: 16; height: 16
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                PlainButton {
                                    objectName: "newMemoryButton"
                                    ringRadius: height / 2 + 2
                                    visible: view.memories.length < page.memoryMaxItems
                                    enabled: !view.isLoading && !view.isSaving
                                    implicitWidth: 28; implicitHeight: 28
                                    focusPolicy: Qt.TabFocus
                                    hoverEnabled: true
                                    Accessible.name: L10n.format("新建记忆")
                                    background: Rectangle {
                                        radius: height / 2
                                        color: VelorPalette.subtleFill
                                        opacity: parent.enabled ? 1 : 0.4
                                    }
                                    contentItem: Item {
                                        HeaderActionIcon {
                                            anchors.centerIn: parent
                                            symbol: "plus"
                                            opacity: parent.parent.enabled ? 1 : 0.4
                                        }
                                    }
                                    onClicked: view.openEditor(null)
                                    VelorPointingHand {}
                                    InstantTooltip { text: qsTr("新建记忆"); edge: "bottom" }
                                }
                            }
                        }
                        Rectangle { width: parent.width; height: 1; color: VelorPalette.hairline }
                        TextEdit {
                            objectName: "memoriesError"
                            visible: view.body === "error"
                            width: parent.width
                            topPadding: 18; bottomPadding: 18
                            text: view.memoriesStore ? view.memoriesStore.errorMessage : ""
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: VelorPalette.calloutSize
                            color: VelorPalette.destructive
                        }
                        Row {
                            objectName: "memoriesSyncing"
                            visible: view.body === "syncing"
                            topPadding: 18; bottomPadding: 18
                            spacing: 10
                            BusyIndicator { width: 16; height: 16; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("正在同步记忆...")
                                color: VelorPalette.secondaryText
                                font.pixelSize: 13
                            }
                        }
                        Column {
                            objectName: "memoriesList"
                            visible: view.body === "list"
                            width: parent.width
                            Repeater {
                                model: view.memories
                                Column {
                                    required property var modelData
                                    width: parent.width
                                    MemoryRow {
                                        memory: parent.modelData
                                        onTapped: view.openEditor(parent.modelData)
                                        onDeleteRequested: page.deleteMemory(parent.modelData)
                                    }
                                    Rectangle {
                                        objectName: "memoryDivider"
                                        visible: parent.modelData.id !== view.memories[view.memories.length - 1].id
                                        width: parent.width; height: 1
                                        color: VelorPalette.hairline
                                    }
                                }
                            }
                        }
                        MemoriesEmptyView {
                            visible: view.body === "empty"
                        }
                    }
                }
                Text {
                    x: 18
                    width: parent.width - 36
                    wrapMode: Text.Wrap
                    text: qsTr("听写和说说时会自动参考这些内容。")
                    font.pixelSize: 11
                    color: VelorPalette.secondaryText
                }
            }
        }
    }

    MemoryEditorView {
        id: editor
        property var memoryId: 0
        maxChars: 150
        onSaveRequested: text => page.saveMemory(editor.memoryId, text)
    }
}
