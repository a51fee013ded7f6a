import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velor

// The souls page of the main window: the active persona, the system personas and the user's own,
// picked with a click; the user's own are created with "+", changed and deleted from their rows.
// Signed out it shows only the sign-in hint. Everything it shows is the personas store's.
Item {
    id: view
    property QtObject authManager
    property QtObject soulsStore

    readonly property bool signedIn: page.signedIn
    readonly property var systemSouls: soulsStore ? soulsStore.systemSouls : []
    readonly property var customSouls: soulsStore ? soulsStore.customSouls : []
    readonly property string activeId: soulsStore ? soulsStore.activeId : ""
    readonly property string savingId: soulsStore ? soulsStore.savingId : ""
    readonly property bool isLoading: soulsStore ? soulsStore.isLoading : false
    readonly property string errorMessage: soulsStore && soulsStore.errorMessage ? soulsStore.errorMessage : ""
    // The soul being deleted, kept until the next deletion asks.
    property var deletingSoul: null

    objectName: "soulsView"

    SoulsPageModel {
        id: page
        authManager: view.authManager
        soulsStore: view.soulsStore
    }
    Component.onCompleted: page.appear()

    function isActive(soul) {
        return soul.id === (view.activeId.length > 0 ? view.activeId : "system.natural")
    }
    function openEditor(soul) {
        editor.soul = soul
        editor.open()
    }

    ManagementPage {
        anchors.fill: parent
        title: L10n.format("我的灵魂")
        subtitle: L10n.format("选择 Velor 处理听写和说说时的表达风格，灵魂会跨设备同步。")
        maxContentWidth: 900

        actions: [
            PlainButton {
                objectName: "newSoulButton"
                ringRadius: height / 2 + 2
                visible: view.signedIn
                enabled: !view.isLoading && view.savingId.length === 0
                implicitWidth: 36; implicitHeight: 36
                focusPolicy: Qt.TabFocus
                hoverEnabled: true
                Accessible.name: L10n.format("新建自定义灵魂")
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
                onClicked: view.openEditor({})
                VelorPointingHand {}
                InstantTooltip { text: qsTr("新建自定义灵魂"); edge: "bottom" }
            }
        ]

        AccountCard {
            objectName: "signedOutCard"
            visible: !view.signedIn
            AccountRow {
                icon: "person.crop.circle.badge.exclamationmark"
                title: L10n.format("登录后同步灵魂")
                subtitle: L10n.format("登录后会显示系统灵魂和你保存的自定义灵魂。")
            }
        }

        AccountCard {
            objectName: "soulsCard"
            visible: view.signedIn

            // The current persona.
            Item {
                width: parent.width
                height: current.implicitHeight + 28
                Column {
                    id: current
                    y: 14
                    width: parent.width - 40
                    spacing: 4
                    Text {
                        objectName: "currentLine"
                        width: parent.width
                        text: L10n.format("当前：{0}", [SoulsBridge.displayName(view.soulsStore ? view.soulsStore.activeSoul : ({}))])
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: VelorPalette.headlineSize
                        font.weight: Font.DemiBold
                        color: VelorPalette.primaryText
                    }
                    Text {
                        width: parent.width
                        text: qsTr("更换后会立即影响下一次听写和说说。")
                        wrapMode: Text.Wrap
                        font.pixelSize: VelorPalette.calloutSize
                        color: VelorPalette.secondaryText
                    }
                }
                SoulSavingIndicator {
                    objectName: "loadingIndicator"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: view.isLoading
                    Accessible.name: L10n.format("正在同步")
                }
            }
            Item {
                visible: view.errorMessage.length > 0
                width: parent.width
                height: visible ? errorText.implicitHeight + 14 : 0
                TextEdit {
                    id: errorText
                    objectName: "errorLine"
                    width: parent.width
                    text: view.errorMessage
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: VelorPalette.calloutSize
                    color: VelorPalette.destructive
                }
            }
            Rectangle { width: parent.width; height: 1; color: VelorPalette.hairline }

            // System personas
            Text {
                topPadding: 16; bottomPadding: 6
                text: L10n.format("系统灵魂")
                font.pixelSize: VelorPalette.headlineSize
                font.weight: Font.DemiBold
                color: VelorPalette.primaryText
            }
            Repeater {
                model: view.systemSouls
                Column {
                    required property var modelData
                    required property int index
                    width: parent.width
                    SoulRow {
                        soul: parent.modelData
                        isActive: view.isActive(parent.modelData)
                        isSaving: view.savingId.length > 0 && view.savingId === parent.modelData.id
                        editable: false
                        onSelected: view.soulsStore.startSetActive(parent.modelData.id)
                    }
                    Rectangle {
                        visible: parent.modelData.id !== view.systemSouls[view.systemSouls.length - 1].id
                        width: parent.width; height: 1
                        color: VelorPalette.hairline
                    }
                }
            }
            Text {
                visible: view.systemSouls.length === 0
                width: parent.width
                topPadding: 14; bottomPadding: 14
                text: qsTr("暂无内容")
                font.pixelSize: VelorPalette.calloutSize
                color: VelorPalette.secondaryText
            }
            Rectangle { width: parent.width; height: 1; color: VelorPalette.hairline }

            // The user's own personas
            Item {
                width: parent.width
                height: customTitle.implicitHeight + 22
                Text {
                    id: customTitle
                    y: 16
                    text: qsTr("自定义")
                    font.pixelSize: VelorPalette.headlineSize
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
                Text {
                    objectName: "customCount"
                    anchors.right: parent.right
                    anchors.verticalCenter: customTitle.verticalCenter
                    text: String(view.customSouls.length)
                    font.pixelSize: VelorPalette.calloutSize
                    color: VelorPalette.secondaryText
                }
            }
            Repeater {
                model: view.customSouls
                Column {
                    required property var modelData
                    width: parent.width
                    SoulRow {
                        soul: parent.modelData
                        isActive: view.isActive(parent.modelData)
                        isSaving: view.savingId.length > 0 && view.savingId === parent.modelData.id
                        editable: true
                        onSelected: view.soulsStore.startSetActive(parent.modelData.id)
                        onEditRequested: view.openEditor(parent.modelData)
                        onDeleteRequested: {
                            view.deletingSoul = parent.modelData
                            deleteConfirm.open()
                        }
                    }
                    Rectangle {
                        visible: parent.modelData.id !== view.customSouls[view.customSouls.length - 1].id
                        width: parent.width; height: 1
                        color: VelorPalette.hairline
                    }
                }
            }
            Column {
                objectName: "customEmpty"
                visible: view.customSouls.length === 0
                width: parent.width
                topPadding: 16; bottomPadding: 16
                spacing: 8
                Text {
                    text: qsTr("还没有自定义灵魂")
                    font.pixelSize: VelorPalette.headlineSize
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
                Text {
                    width: parent.width
                    text: qsTr("可以用一句话描述你想要的表达方式，例如“把我的话写得更诗意，但保留原意”。")
                    wrapMode: Text.Wrap
                    font.pixelSize: VelorPalette.calloutSize
                    color: VelorPalette.secondaryText
                }
            }
        }
    }

    SoulEditorView {
        id: editor
        soulsStore: view.soulsStore
    }

    Dialog {
        id: deleteConfirm
        objectName: "deleteConfirm"
        readonly property ModalFocus keyboard: ModalFocus { popup: deleteConfirm }
        modal: true
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        title: qsTr("删除灵魂？")
        contentItem: Text {
            text: qsTr("删除后会从云端同步移除。")
            wrapMode: Text.Wrap
            color: VelorPalette.primaryText
        }
        footer: DialogButtonBox {
            CapsuleButton {
                objectName: "confirmDelete"
                destructive: true
                visible: view.deletingSoul !== null
                text: view.deletingSoul ? L10n.format("删除 {0}", [SoulsBridge.displayName(view.deletingSoul)]) : ""
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    view.soulsStore.startDelete(view.deletingSoul.id)
                    deleteConfirm.close()
                }
            }
            CapsuleButton {
                text: qsTr("取消")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }
}
