import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velor

// The skills page of the main window: the user's own skills (create, edit, enable or disable,
// move, delete) and the service's built-in ones (view only). Everything shown is the skills
// store's; every change goes through it and the list moves only when the server's list comes
// back. Signed out it shows only the sign-in hint.
Item {
    id: view
    property QtObject authManager
    property QtObject skillsStore

    readonly property bool signedIn: page.signedIn
    readonly property var customSkills: skillsStore ? skillsStore.customSkills : []
    readonly property var systemSkills: skillsStore ? skillsStore.systemSkills : []
    readonly property bool isLoading: skillsStore ? skillsStore.isLoading : false
    readonly property bool isSaving: skillsStore ? skillsStore.isSaving : false
    readonly property bool hasError: skillsStore ? skillsStore.hasError : false
    readonly property string content: SkillsMemoriesBridge.skillsContent(signedIn, isLoading, hasError)
    // The skill the delete confirmation asks about.
    property var deletingSkill: null

    objectName: "skillsView"

    SkillsPageModel {
        id: page
        authManager: view.authManager
        skillsStore: view.skillsStore
        onSaveFinished: saved => {
            editor.saveFinished()
            if (saved)
                editor.close()
        }
    }
    Component.onCompleted: page.appear()

    function openEditor(skill) {
        editor.initial = skill
        editor.open()
    }
    function openDetail(skill) {
        detail.skill = skill
        detail.open()
    }

    ManagementPage {
        anchors.fill: parent
        title: L10n.format("我的技能")
        subtitle: L10n.format("按语义自动调用的能力。自定义技能会优先匹中。")
        maxContentWidth: 900

        actions: [
            PlainButton {
                objectName: "newSkillButton"
                ringRadius: height / 2 + 2
                visible: view.signedIn
                enabled: !view.isLoading && !view.isSaving && view.customSkills.length < 20
                implicitWidth: 36; implicitHeight: 36
                focusPolicy: Qt.TabFocus
                hoverEnabled: true
                Accessible.name: L10n.format("新建技能")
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
                InstantTooltip { text: qsTr("新建技能"); edge: "bottom" }
            }
        ]

        SkillsEmptyView {
            objectName: "signedOutCard"
            visible: view.content === "signedOut"
            systemImage: "person.crop.circle.badge.exclamationmark"
            title: L10n.format("登录后同步技能")
            subtitle: L10n.format("Velor 会读取服务端系统技能和你的自定义技能。")
        }
        SkillsLoadingView {
            visible: view.content === "loading"
        }
        SkillsEmptyView {
            objectName: "errorCard"
            visible: view.content === "error"
            systemImage: "exclamationmark.triangle"
            title: L10n.format("同步失败")
            subtitle: view.skillsStore ? view.skillsStore.errorMessage : ""
        }

        Column {
            objectName: "skillLists"
            visible: view.content === "lists"
            width: parent.width
            spacing: 18

            InlineStatusView {
                visible: view.isSaving
                text: L10n.format("正在同步修改...")
            }

            // The user's own skills
            Column {
                width: parent.width
                spacing: 12
                Row {
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("我的技能")
                        font.pixelSize: VelorPalette.headlineSize
                        font.weight: Font.DemiBold
                        color: VelorPalette.primaryText
                    }
                    Text {
                        objectName: "customCounter"
                        anchors.verticalCenter: parent.verticalCenter
                        text: view.customSkills.length + " / 20"
                        font.pixelSize: VelorPalette.calloutSize
                        color: VelorPalette.secondaryText
                    }
                }
                Repeater {
                    model: view.customSkills
                    SkillRow {
                        required property var modelData
                        required property int index
                        skill: modelData
                        canMoveUp: index > 0
                        canMoveDown: index < view.customSkills.length - 1
                        hasMoveUp: true
                        hasMoveDown: true
                        hasDelete: true
                        onTapped: view.openEditor(modelData)
                        onToggled: enabled => page.setEnabled(modelData.id, enabled)
                        onMoveUp: page.move(modelData.id, -1)
                        onMoveDown: page.move(modelData.id, 1)
                        onDeleteRequested: {
                            view.deletingSkill = modelData
                            deleteConfirm.open()
                        }
                    }
                }
                Text {
                    objectName: "customEmpty"
                    visible: view.customSkills.length === 0
                    width: parent.width
                    topPadding: 12; bottomPadding: 12
                    text: qsTr("还没添加自定义技能")
                    color: VelorPalette.secondaryText
                    font.pixelSize: 13
                }
            }

            // The service's skills
            Column {
                width: parent.width
                spacing: 12
                Row {
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("系统技能")
                        font.pixelSize: VelorPalette.headlineSize
                        font.weight: Font.DemiBold
                        color: VelorPalette.primaryText
                    }
                    Text {
                        objectName: "systemCounter"
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.format("{0} 项", [L10n.formatNumber(view.systemSkills.length)])
                        font.pixelSize: VelorPalette.calloutSize
                        color: VelorPalette.secondaryText
                    }
                }
                Repeater {
                    model: view.systemSkills
                    SkillRow {
                        required property var modelData
                        skill: modelData
                        onTapped: view.openDetail(modelData)
                    }
                }
                Item {
                    objectName: "systemEmpty"
                    visible: view.systemSkills.length === 0
                    width: parent.width
                    height: 96
                    CardBackground { anchors.fill: parent; radius: 18 }
                    Text {
                        anchors.centerIn: parent
                        text: qsTr("暂无系统技能")
                        color: VelorPalette.secondaryText
                        font.pixelSize: 13
                    }
                }
            }
        }
    }

    SkillEditorView {
        id: editor
        onSaveRequested: (name, description, body) => page.save(editor.isEditing ? editor.initial.id : 0, name, description, body)
    }
    BuiltInSkillDetailView { id: detail }

    Dialog {
        id: deleteConfirm
        objectName: "deleteConfirm"
        readonly property ModalFocus keyboard: ModalFocus { popup: deleteConfirm }
        modal: true
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        title: qsTr("删除技能?")
        onClosed: view.deletingSkill = null
        contentItem: Text {
            text: qsTr("删除后会从服务器同步移除。")
            wrapMode: Text.Wrap
            color: VelorPalette.primaryText
        }
        footer: DialogButtonBox {
            CapsuleButton {
                objectName: "confirmDelete"
                visible: view.deletingSkill !== null
                destructive: true
                text: view.deletingSkill ? L10n.format("删除「{0}」", [view.deletingSkill.name]) : ""
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    page.deleteSkill(view.deletingSkill.id)
                    view.deletingSkill = null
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
