import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velor

// The account page ("我的"): who is signed in (or the sign-in button), the invite-codes row, the
// personas and skills tiles, the settings-sync switch and, while signed in, the sign-in methods,
// sign-out and account deletion. A short notice floats over the top for 1.8 s.
Item {
    id: view
    property QtObject router
    property QtObject authManager
    property QtObject statsStore
    property QtObject soulsStore

    readonly property bool signedIn: page.signedIn

    objectName: "accountView"

    function navigate(item) { if (router) router.navigateTo(item) }

    AccountPageModel {
        id: page
        authManager: view.authManager
        statsStore: view.statsStore
        soulsStore: view.soulsStore
    }
    Component.onCompleted: page.appear()

    Rectangle { anchors.fill: parent; color: VelorPalette.macPageBackground }

    VelorScrollView {
        id: scroll
        anchors.fill: parent
        contentHeight: content.height + 64

        Item {
            implicitWidth: scroll.availableWidth
            implicitHeight: content.height + 64
        Column {
            id: content
            objectName: "accountContent"
            width: Math.min(900, scroll.width - 64)
            x: Math.max(32, (scroll.width - width) / 2)
            y: 32
            spacing: 18

            Text {
                text: qsTr("我的")
                textFormat: Text.PlainText
                font.pixelSize: 30
                font.bold: true
                color: VelorPalette.primaryText
            }

            Row {
                id: topRow
                width: parent.width
                spacing: 18
                readonly property real cellWidth: (width - spacing) / 2
                readonly property real rowHeight: Math.max(header.implicitHeight, inviteCard.contentHeight)

                // Header card.
                Rectangle {
                    id: header
                    objectName: "headerCard"
                    width: topRow.cellWidth
                    height: topRow.rowHeight
                    implicitHeight: headerColumn.implicitHeight + 44
                    radius: 22
                    border.width: 1
                    border.color: Qt.rgba(VelorPalette.macCardBorder.r, VelorPalette.macCardBorder.g, VelorPalette.macCardBorder.b, VelorPalette.macCardBorder.a * 0.8)
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: VelorPalette.macCard }
                        GradientStop { position: 1; color: Qt.tint(VelorPalette.macCard, VelorPalette.macSubtleFill) }
                    }
                    Column {
                        id: headerColumn
                        x: 22; y: 22
                        width: parent.width - 44
                        spacing: 16
                        PlainButton {
                            id: profileButton
                            objectName: "profileButton"
                            visible: view.signedIn
                            width: parent.width
                            implicitHeight: nameText.implicitHeight
                            Accessible.name: qsTr("打开个人资料")
                            onClicked: view.navigate("profile")
                            contentItem: Row {
                                spacing: 10
                                Text {
                                    id: nameText
                                    objectName: "displayName"
                                    width: Math.min(implicitWidth, profileButton.width - 34)
                                    text: page.displayName
                                    textFormat: Text.PlainText
                                    elide: Text.ElideMiddle
                                    font.pixelSize: 22
                                    font.bold: true
                                    color: VelorPalette.primaryText
                                }
                                VelorSymbol {
                                    anchors.verticalCenter: parent.verticalCenter
                                    symbol: "chevron.right"
                                    size: 14
                                    color: VelorPalette.secondaryText
                                }
                            }
                            VelorPointingHand {}
                            // Beside the name, in the line's own empty end.
                            InstantTooltip { text: qsTr("打开个人资料"); edge: "trailing"; trailingFrom: nameText.width + 34; spacing: 8 }
                        }
                        Column {
                            visible: !view.signedIn
                            width: parent.width
                            spacing: 6
                            Row {
                                objectName: "signedOutTitle"
                                spacing: 8
                                VelorSymbol {
                                    anchors.verticalCenter: parent.verticalCenter
                                    symbol: "person.crop.circle.badge.exclamationmark"
                                    size: 20
                                    color: VelorPalette.primaryText
                                }
                                Text {
                                    text: L10n.format("未登录")
                                    textFormat: Text.PlainText
                                    font.pixelSize: 22
                                    font.weight: Font.DemiBold
                                    color: VelorPalette.primaryText
                                }
                            }
                            Text {
                                width: parent.width
                                text: L10n.format("登录后才能使用听写和同步功能。")
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: VelorPalette.secondaryText
                            }
                        }
                        TextEdit {
                            objectName: "headerError"
                            visible: text.length > 0
                            width: parent.width
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            textFormat: TextEdit.PlainText
                            text: view.authManager ? view.authManager.lastErrorMessage : ""
                            font.pixelSize: VelorPalette.calloutSize
                            color: VelorPalette.secondaryText
                        }
                        PlainButton {
                            id: signInButton
                            objectName: "signInButton"
                            ringRadius: height / 2 + 2
                            visible: !view.signedIn
                            width: parent.width
                            implicitHeight: signInLabel.implicitHeight + 28
                            Accessible.name: qsTr("登录 Velor")
                            background: Rectangle { radius: height / 2; color: VelorPalette.macInk }
                            contentItem: Text {
                                id: signInLabel
                                text: qsTr("登录")
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                font.pixelSize: VelorPalette.headlineSize
                                font.weight: Font.DemiBold
                                color: VelorPalette.onInk
                            }
                            onClicked: loginSheet.open()
                            VelorPointingHand {}
                            // In the card's own margin below it.
                            InstantTooltip { text: qsTr("登录 Velor"); edge: "bottom"; spacing: 2 }
                        }
                    }
                }

                // Invite codes.
                PlainButton {
                    id: inviteCard
                    objectName: "inviteRow"
                    ringRadius: 24
                    readonly property real contentHeight: inviteInner.implicitHeight
                    width: topRow.cellWidth
                    height: topRow.rowHeight
                    Accessible.name: qsTr("打开我的邀请码")
                    onClicked: view.navigate("invites")
                    contentItem: AccountCard {
                        id: inviteInner
                        fillHeight: true
                        AccountRow {
                            icon: "gift"
                            title: L10n.format("邀请好友一起用 Velor")
                            subtitle: L10n.format("查看并分享你的邀请码")
                            trailing: "chevron"
                        }
                    }
                    VelorPointingHand {}
                    // Over the card's own lower part: the cards around it leave no room.
                    InstantTooltip { text: qsTr("打开我的邀请码"); edge: "inside"; spacing: 8 }
                }
            }

            Row {
                width: parent.width
                spacing: 18
                Repeater {
                    model: [
                        { name: "soulsTile", icon: "theatermasks", title: L10n.format("我的灵魂"), target: "souls", tip: qsTr("打开我的灵魂") },
                        { name: "skillsTile", icon: "scroll", title: L10n.format("我的技能"), target: "skills", tip: qsTr("打开我的技能") }
                    ]
                    delegate: PlainButton {
                        id: tileButton
                        required property var modelData
                        objectName: modelData.name
                        ringRadius: 24
                        width: (content.width - 18) / 2
                        implicitHeight: tile.implicitHeight
                        Accessible.name: modelData.tip
                        onClicked: view.navigate(modelData.target)
                        contentItem: AccountTile {
                            id: tile
                            icon: tileButton.modelData.icon
                            title: tileButton.modelData.title
                            subtitle: tileButton.modelData.target === "souls" ? page.soulsSubtitle
                                                                             : L10n.format("按触发词或语义自动调用的能力")
                            trailingText: tileButton.modelData.target === "souls" ? page.soulsCount : ""
                        }
                        VelorPointingHand {}
                        InstantTooltip { text: tileButton.modelData.tip; edge: "inside"; spacing: 8 }
                    }
                }
            }

            AccountCard {
                objectName: "syncCard"
                visible: page.settingsSyncShown
                width: parent.width
                Item {
                    width: parent.width
                    implicitHeight: syncRow.implicitHeight
                    AccountRow {
                        id: syncRow
                        width: parent.width - syncSwitch.width - 12
                        icon: "arrow.triangle.2.circlepath"
                        title: L10n.format("同步设置")
                    }
                    VelorSwitch {
                        id: syncSwitch
                        objectName: "syncSwitch"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        showsLabel: false
                        Accessible.name: L10n.format("同步设置")
                        checked: page.syncSettingsEnabled
                        onToggled: page.setSyncSettings(checked)
                        VelorPointingHand {}
                    }
                }
            }

            AccountCard {
                objectName: "methodsCard"
                visible: view.signedIn
                width: parent.width
                Repeater {
                    model: page.methodRows
                    delegate: Column {
                        id: methodRow
                        required property var modelData
                        required property int index
                        width: parent ? parent.width : 0
                        Rectangle { visible: methodRow.index > 0; width: parent.width; height: 1; color: VelorPalette.hairline }
                        PlainButton {
                            objectName: "method_" + methodRow.modelData.id
                            width: parent.width
                            implicitHeight: rowView.implicitHeight
                            enabled: methodRow.modelData.action.length > 0 && methodRow.modelData.enabled
                            Accessible.name: methodRow.modelData.title
                            // The account's current way in does nothing: a screen reader reads it
                            // as a line, with what it shows, not as a button that cannot be pressed.
                            Accessible.ignored: methodRow.modelData.action.length === 0
                            Item {
                                anchors.fill: parent
                                visible: methodRow.modelData.action.length === 0
                                Accessible.role: Accessible.StaticText
                                Accessible.name: [methodRow.modelData.title, methodRow.modelData.subtitle, methodRow.modelData.trailingText]
                                                     .filter(part => part && part.length > 0).join(" ")
                            }
                            contentItem: AccountRow {
                                id: rowView
                                icon: methodRow.modelData.icon
                                googleMark: methodRow.modelData.googleMark
                                title: methodRow.modelData.title
                                subtitle: methodRow.modelData.subtitle
                                trailingText: methodRow.modelData.trailingText
                                trailing: methodRow.modelData.trailing
                            }
                            onClicked: {
                                const action = methodRow.modelData.action
                                if (action === "bindEmail")
                                    bindEmail.open()
                                else if (action === "bindPhone")
                                    bindPhone.open()
                                else if (action === "bindGoogle")
                                    page.startGoogleBind(false)
                            }
                            VelorPointingHand {}
                        }
                    }
                }
            }

            PlainButton {
                id: signOutButton
                objectName: "signOutButton"
                visible: view.signedIn
                width: parent.width
                implicitHeight: signOutLabel.implicitHeight + 16
                contentItem: Text {
                    id: signOutLabel
                    text: qsTr("退出登录")
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: VelorPalette.primaryText
                }
                Accessible.name: signOutLabel.text
                onClicked: signOutConfirm.open()
                VelorPointingHand {}
            }

            Item {
                visible: page.deletionShown
                width: parent.width
                height: deleteRow.implicitHeight + 2
                Row {
                    id: deleteRow
                    y: 2
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    PlainButton {
                        id: deleteButton
                        objectName: "deleteAccountButton"
                        enabled: !page.deletingAccount
                        implicitWidth: deleteLabel.implicitWidth
                        implicitHeight: deleteLabel.implicitHeight
                        contentItem: Text {
                            id: deleteLabel
                            text: qsTr("注销账号")
                            textFormat: Text.PlainText
                            font.pixelSize: 13
                            color: VelorPalette.secondaryText
                        }
                        Accessible.name: deleteLabel.text
                        onClicked: deleteConfirm.open()
                        VelorPointingHand {}
                    }
                    BusyIndicator {
                        visible: page.deletingAccount
                        running: visible
                        width: 16; height: 16
                    }
                }
            }
        }
        }
    }

    AccountNoticeView {
        objectName: "notice"
        message: page.noticeMessage
        anchors.horizontalCenter: parent.horizontalCenter
        y: page.noticeMessage.length > 0 ? 20 : -height - 20
        opacity: page.noticeMessage.length > 0 ? 1 : 0
        visible: opacity > 0
        Behavior on y { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
        Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.OutQuad } }
    }

    Connections {
        target: page
        function onDeletionChanged() {
            if (page.deleteFailed)
                deleteFailed.open()
        }
        function onGoogleMergeChanged() {
            if (page.googleMergeAsked)
                googleMerge.open()
        }
    }

    LoginSheet { id: loginSheet; auth: view.authManager }
    BindSheet { id: bindEmail; auth: view.authManager; kind: "email"; mode: page.emailPresent ? "change" : "bind" }
    BindSheet { id: bindPhone; auth: view.authManager; kind: "phone"; mode: page.phonePresent ? "change" : "bind" }

    ConfirmationDialog {
        id: signOutConfirm
        objectName: "signOutConfirm"
        title: qsTr("确认退出登录?")
        message: qsTr("历史与录音会保留在本机，其余账号数据会清除，需要重新登录才能使用。")
        confirmTitle: qsTr("退出登录")
        onAccepted: page.signOut()
    }

    ConfirmationDialog {
        id: deleteConfirm
        objectName: "deleteConfirm"
        title: qsTr("确认注销账号?")
        message: qsTr("注销后，账号及其全部内容将被永久删除，无法恢复。")
        confirmTitle: qsTr("永久注销")
        destructive: true
        onAccepted: page.startDeleteAccount()
    }

    ConfirmationDialog {
        id: deleteFailed
        objectName: "deleteFailedAlert"
        title: qsTr("注销失败")
        message: page.deleteErrorMessage
        confirmTitle: qsTr("好")
        cancelTitle: ""
        onClosed: page.dismissDeleteError()
    }

    ConfirmationDialog {
        id: googleMerge
        objectName: "googleMergeDialog"
        title: qsTr("合并到当前账号？")
        message: page.googleMergeMessage
        confirmTitle: qsTr("合并")
        destructive: true
        onAccepted: page.confirmGoogleMerge()
        onRejected: page.cancelGoogleMerge()
        onClosed: page.dismissGoogleMerge()
    }
}
