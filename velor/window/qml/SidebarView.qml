import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velor

// The main window's 228-px column: the wordmark, the four primary pages, the update capsule while
// an update waits, the account card and the tool row (soul, bell, settings, help). Every click
// navigates through the router's `selection` (which opens a modal page as a card), and the
// souls store follows the sign-in state.
Item {
    id: sidebar
    objectName: "sidebar"
    required property QtObject router
    required property QtObject rootState
    property QtObject authManager: rootState ? rootState.authManager : null
    property QtObject statsStore: rootState ? rootState.statsStore : null
    property QtObject soulsStore: rootState ? rootState.soulsStore : null
    property QtObject announcements: rootState ? rootState.announcements : null
    property QtObject updater: rootState ? rootState.updater : null

    readonly property string selection: router ? router.selection : "home"
    readonly property bool signedIn: rootState ? rootState.signedIn : false
    readonly property var quota: statsStore && statsStore.quota ? statsStore.quota : ({})
    readonly property bool hasQuota: Object.keys(quota).length > 0
    // Server switches (on without a record); reading `quota` re-evaluates them with each record.
    readonly property bool announcementsOn: statsStore ? (statsStore.quota, statsStore.featureOn("announcements")) : true
    readonly property bool feedbackFormOn: statsStore ? (statsStore.quota, statsStore.featureOn("feedbackForm")) : true
    property bool soulPopoverPresented: false

    function navigate(item) { if (router) router.selection = item }
    function presentLogin() { if (rootState) rootState.presentLoginSheet() }
    // The souls store in step with the sign-in state.
    function syncSouls() {
        if (!soulsStore)
            return
        if (signedIn)
            soulsStore.startRefresh()
        else
            soulsStore.reset()
    }

    implicitWidth: 228
    width: 228

    // Set once the sidebar is on screen: sign-in changes from then on run the souls step again.
    property bool appeared: false
    Component.onCompleted: { appeared = true; syncSouls() }
    onSoulPopoverPresentedChanged: soulPopoverPresented ? soulPicker.open() : soulPicker.close()
    onSignedInChanged: {
        if (!appeared)
            return
        if (!signedIn)
            soulPopoverPresented = false
        syncSouls()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 20
        anchors.bottomMargin: 12
        spacing: 18

        // Brand header.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            spacing: 8
            TemplateImage { name: "wordmark"; color: VelorPalette.primaryText; size: Qt.size(86, 28) }
            Item { Layout.fillWidth: true }
        }

        // Navigation list.
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 5
            Repeater {
                model: MainWindowBridge.primaryItems()
                delegate: PlainButton {
                    id: navRow
                    required property string modelData
                    readonly property bool selected: sidebar.selection === modelData
                    objectName: "sidebarRow_" + modelData
                    Accessible.name: L10n.format(MainWindowBridge.titleKey(modelData))
                    ringRadius: 9
                    onClicked: sidebar.navigate(navRow.modelData)
                    Layout.fillWidth: true
                    implicitHeight: Math.max(36, label.implicitHeight + 16)
                    Rectangle {
                        anchors.fill: parent
                        radius: 9
                        color: navRow.selected ? VelorPalette.quietFill : "transparent"
                    }
                    HoverFill { id: rowHover; anchors.fill: parent; cornerRadius: 9; selected: navRow.selected }
                    // The standard tooltip, after the usual pause, beside the title in the row's
                    // empty end: over no other row's text, in the appearance's colours.
                    InstantTooltip {
                        objectName: "rowTooltip"
                        text: L10n.format(MainWindowBridge.titleKey(navRow.modelData))
                        edge: "trailing"
                        delay: 1000
                        trailingFrom: label.x + rowTitle.x + rowTitle.implicitWidth
                        spacing: 12
                    }
                    RowLayout {
                        id: label
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 10
                        Item {
                            Layout.preferredWidth: 20
                            Layout.preferredHeight: 20
                            HomeGlyph {
                                anchors.centerIn: parent
                                width: 17
                                height: 17
                                visible: navRow.modelData === "home"
                                color: navRow.selected ? VelorPalette.primaryText : VelorPalette.secondaryText
                            }
                            VelorSymbol {
                                anchors.centerIn: parent
                                visible: navRow.modelData !== "home"
                                symbol: visible ? MainWindowBridge.symbol(navRow.modelData) : ""
                                size: 15
                                color: navRow.selected ? VelorPalette.primaryText : VelorPalette.secondaryText
                            }
                        }
                        Text {
                            id: rowTitle
                            objectName: "rowTitle"
                            Layout.fillWidth: true
                            text: L10n.format(MainWindowBridge.titleKey(navRow.modelData))
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            color: navRow.selected ? VelorPalette.primaryText : VelorPalette.secondaryText
                        }
                    }
                    VelorPointingHand {}
                }
            }
        }

        Item { Layout.fillHeight: true; Layout.minimumHeight: 24 }

        // While an update waits: it rises from its bottom edge and fades in (0.16 s, ease-out),
        // and leaves the same way as soon as either flag turns false.
        UpdateButton {
            id: updateButton
            objectName: "updateButton"
            readonly property bool present: sidebar.updater !== null && sidebar.updater.isConfigured && sidebar.updater.updateAvailable
            Layout.fillWidth: true
            visible: opacity > 0
            opacity: present ? 1 : 0
            enabled: present && !sidebar.soulPopoverPresented
            transform: Translate {
                y: updateButton.present ? 0 : updateButton.height
                Behavior on y { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
            }
            Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
            onClicked: sidebar.updater.checkForUpdates()
        }

        // The user group that did not open from the help button.
        LinkFailureNotice { place: "userGroup"; Layout.fillWidth: true }

        // Account card.
        PlainButton {
            id: accountCard
            objectName: "accountCard"
            Accessible.name: sidebar.signedIn ? L10n.format("查看我的") : L10n.format("登录使用 Velor")
            ringRadius: 14
            // Not while the soul picker is open over it: its clicks are the picker's.
            enabled: !sidebar.soulPopoverPresented
            onClicked: sidebar.signedIn ? sidebar.navigate("account") : sidebar.presentLogin()
            Layout.fillWidth: true
            implicitHeight: cardColumn.implicitHeight + 28
            Rectangle { anchors.fill: parent; radius: 14; color: VelorPalette.quietFill }
            HoverFill { anchors.fill: parent; cornerRadius: 14 }
            ColumnLayout {
                id: cardColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 14
                spacing: 12
                Text {
                    objectName: "accountName"
                    visible: sidebar.signedIn
                    Layout.fillWidth: true
                    text: visible ? L10n.follow(MainWindowBridge.accountDisplayName(sidebar.quota, (sidebar.authManager && sidebar.authManager.email) || "", (sidebar.authManager && sidebar.authManager.phone) || "")) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.bold: true
                    elide: Text.ElideMiddle
                    color: VelorPalette.primaryText
                }
                Text {
                    objectName: "signedOutTitle"
                    visible: !sidebar.signedIn
                    text: L10n.format("未登录")
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
                Text {
                    visible: !sidebar.signedIn
                    Layout.fillWidth: true
                    text: L10n.format("跨设备同步你的统计")
                    textFormat: Text.PlainText
                    font.pixelSize: VelorPalette.headlineSize
                    font.bold: true
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: Math.round(VelorPalette.headlineSize * 0.82)
                    color: VelorPalette.primaryText
                }
                ColumnLayout {
                    objectName: "usageBlock"
                    visible: sidebar.hasQuota
                    Layout.fillWidth: true
                    spacing: 7
                    UsageBar {
                        objectName: "usageBar"
                        Layout.fillWidth: true
                        visible: !sidebar.quota.unlimited
                        ratio: MainWindowBridge.todayUsageRatio(sidebar.quota)
                    }
                    Text {
                        objectName: "todayUsage"
                        text: sidebar.hasQuota ? L10n.follow(MainWindowBridge.todayUsageText(sidebar.quota)) : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: VelorPalette.secondaryText
                    }
                }
                Rectangle {
                    objectName: "signInCapsule"
                    visible: !sidebar.signedIn
                    Layout.fillWidth: true
                    implicitHeight: signInText.implicitHeight + 16
                    radius: height / 2
                    color: VelorPalette.primaryText
                    Text {
                        id: signInText
                        anchors.centerIn: parent
                        text: L10n.format("登录")
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: VelorPalette.contrastText
                    }
                }
            }
            VelorPointingHand {}
            InstantTooltip { text: sidebar.signedIn ? L10n.format("查看我的") : L10n.format("登录使用 Velor"); edge: "top"; spacing: 10 }
        }

        // Tool row. Its buttons' tooltips rise into the room above it, which is kept wide enough
        // for one: they cover nothing of the account card.
        RowLayout {
            objectName: "toolRow"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.topMargin: 8
            spacing: 4

            PlainButton {
                id: soulButton
                objectName: "soulButton"
                Accessible.name: sidebar.signedIn ? L10n.format("灵魂") : L10n.format("登录")
                ringRadius: 21
                onClicked: {
                    if (sidebar.signedIn)
                        sidebar.soulPopoverPresented = !sidebar.soulPopoverPresented
                    else
                        sidebar.presentLogin()
                }
                implicitWidth: 42
                implicitHeight: 42
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: sidebar.selection === "souls" || sidebar.soulPopoverPresented ? VelorPalette.quietFill : "transparent"
                }
                SoulIconView {
                    objectName: "soulIcon"
                    anchors.centerIn: parent
                    width: 36
                    height: 36
                    scale: 0.88
                    opacity: sidebar.signedIn ? 1 : 0.55
                    soul: sidebar.soulsStore ? sidebar.soulsStore.activeSoul : ({})
                }
                VelorPointingHand {}
                InstantTooltip { text: sidebar.signedIn ? L10n.format("灵魂") : L10n.format("登录"); edge: "top"; spacing: -3 }
                SoulPickerPopover {
                    id: soulPicker
                    soulsStore: sidebar.soulsStore
                    router: sidebar.router
                    onClosed: sidebar.soulPopoverPresented = false
                }
            }

            Item { Layout.fillWidth: true }

            Item {
                id: bellSlot
                visible: sidebar.announcementsOn
                implicitWidth: 32
                implicitHeight: 42
                // Each time the bell is put on screen the centre refreshes (it skips a fresh list).
                property bool onScreen: false
                function follow() {
                    if (visible && !onScreen && sidebar.announcements)
                        sidebar.announcements.startRefresh(false)
                    onScreen = visible
                }
                onVisibleChanged: follow()
                Component.onCompleted: follow()
                SidebarIconButton {
                    id: bell
                    objectName: "bellButton"
                    anchors.fill: parent
                    item: "notifications"
                    symbol: "bell"
                    selection: sidebar.selection
                    onActivated: sidebar.navigate("notifications")
                    readonly property int unreadCount: sidebar.announcements ? sidebar.announcements.unreadCount : 0
                    readonly property string unreadText: unreadCount > 0 ? L10n.format("{0} 条未读", [unreadCount]) : ""
                    Accessible.name: L10n.format("通知公告")
                    Accessible.description: unreadText
                }
                Rectangle {
                    objectName: "unreadDot"
                    visible: bell.unreadCount > 0
                    width: 7
                    height: 7
                    radius: 3.5
                    color: "#FF3B30"
                    x: parent.width - width - 6
                    y: 6
                    Accessible.ignored: true
                }
            }

            SidebarIconButton {
                objectName: "settingsButton"
                implicitWidth: 32
                implicitHeight: 42
                item: "settings"
                symbol: "gearshape"
                selection: sidebar.selection
                onActivated: sidebar.navigate("settings")
            }

            SidebarIconButton {
                objectName: sidebar.feedbackFormOn ? "feedbackButton" : "userGroupButton"
                implicitWidth: 32
                implicitHeight: 42
                item: "feedback"
                symbol: "questionmark.circle"
                selection: sidebar.feedbackFormOn ? sidebar.selection : ""
                tooltip: L10n.format("帮助与反馈")
                Accessible.name: L10n.format("帮助与反馈")
                onActivated: {
                    if (sidebar.feedbackFormOn)
                        sidebar.navigate("feedback")
                    else if (sidebar.rootState)
                        sidebar.rootState.joinUserGroup()
                }
            }
        }
    }
}
