import QtQuick
import QtQuick.Layouts
import Velor

// The inbox of announcements: every item published to it, newest first, unread ones marked; a
// click opens the card, the header links to the announcements page of the web site. Each time the
// page appears it refreshes the list (forced) and then fetches the inbox images.
Rectangle {
    id: page
    objectName: "notificationsPage"
    property QtObject announcements
    readonly property var rows: announcements ? (announcements.inboxRows || []) : []

    color: VelorPalette.pageBackground
    // Once per appearance: the page put on screen (again) with its centre.
    property bool onScreen: false
    function follow() {
        const now = visible && announcements !== null
        if (now && !onScreen && announcements.notificationsAppeared)
            announcements.notificationsAppeared()
        onScreen = now
    }
    onAnnouncementsChanged: follow()
    onVisibleChanged: follow()
    Component.onCompleted: follow()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.topMargin: 8
            Layout.bottomMargin: 16
            Text {
                text: L10n.format("通知公告")
                font.pixelSize: 22
                font.bold: true
                color: VelorPalette.primaryText
            }
            Item { Layout.fillWidth: true }
            PlainButton {
                objectName: "websiteLink"
                visible: page.announcements ? page.announcements.inboxHasWebsite === true : false
                implicitWidth: linkRow.implicitWidth
                implicitHeight: linkRow.implicitHeight
                Accessible.role: Accessible.Link
                Accessible.name: linkText.text
                onClicked: page.announcements.openAnnouncementsWebsite()
                ringRadius: 4
                Row {
                    id: linkRow
                    spacing: 4
                    Text {
                        id: linkText
                        text: L10n.format("在官网查看")
                        font.pixelSize: 13
                        color: VelorPalette.secondaryText
                    }
                    VelorSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "arrow.up.right"
                        size: 10
                        color: VelorPalette.secondaryText
                    }
                }
                VelorPointingHand {}
            }
        }

        LinkFailureNotice {
            place: "announcements"
            Layout.fillWidth: true
            Layout.leftMargin: 32
            Layout.rightMargin: 32
            Layout.bottomMargin: 8
        }

        VelorScrollView {
            objectName: "notificationsList"
            visible: page.rows.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Column {
                width: parent ? parent.width : 0
                spacing: 4
                leftPadding: 20
                rightPadding: 20
                bottomPadding: 24
                Repeater {
                    model: page.rows
                    delegate: NotificationRow {
                        required property var modelData
                        width: parent.width - 40
                        row: modelData
                        onClicked: page.announcements.openInboxItem(modelData.id)
                    }
                }
            }
        }

        Item {
            objectName: "notificationsEmpty"
            visible: page.rows.length === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Column {
                anchors.centerIn: parent
                spacing: 10
                VelorSymbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "bell"
                    size: 32
                    color: VelorPalette.tertiaryText
                }
                Text {
                    text: L10n.format("还没有通知公告")
                    font.pixelSize: 14
                    color: VelorPalette.secondaryText
                }
            }
        }
    }
}
