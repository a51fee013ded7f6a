import QtQuick
import QtQuick.Layouts
import Velor

// The slim banner at the top of the dashboard: bell, title, the action (the item's own button
// label, else "了解更多") and close. It reports "shown" once per run; the action opens what the
// centre gives (a "velor" link through the router, anything else in the browser), close marks the
// item done.
Rectangle {
    id: banner
    objectName: "announcementBanner"
    property string itemKey
    property QtObject center
    property QtObject router
    readonly property var item: center && center.homeItemData ? (center.presentedKey, center.homeItemData(itemKey, "banner")) : ({})

    implicitHeight: Math.max(38, layout.implicitHeight)
    radius: 9
    color: VelorPalette.subtleFill
    // On the next turn: recording the view changes the centre, which would re-run, while it is
    // still being applied, the dashboard binding that made this view.
    onCenterChanged: Qt.callLater(reportShown)
    onItemKeyChanged: Qt.callLater(reportShown)
    function reportShown() {
        if (center && center.homeShown && itemKey.length > 0)
            center.homeShown(itemKey, "banner")
    }

    RowLayout {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 6
        spacing: 10
        VelorSymbol {
            symbol: "bell"
            size: 14
            color: VelorPalette.secondaryText
            Accessible.ignored: true
        }
        Text {
            objectName: "bannerTitle"
            Layout.fillWidth: true
            text: banner.item.title || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            font.weight: Font.Medium
            color: VelorPalette.primaryText
            InstantTooltip { text: parent.text; edge: "bottom" }
        }
        PlainButton {
            objectName: "bannerAction"
            readonly property string label: banner.item.homeAction || ""
            visible: label.length > 0
            implicitWidth: actionText.implicitWidth + 20
            implicitHeight: 26
            Accessible.name: label
            onClicked: banner.center.homeTapped(banner.itemKey, "banner", banner.router)
            ringRadius: 13
            background: Rectangle {
                radius: 13
                color: VelorPalette.subtleFill
            }
            Text {
                id: actionText
                anchors.centerIn: parent
                text: parent.label
                textFormat: Text.PlainText
                maximumLineCount: 1
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: VelorPalette.primaryText
            }
            VelorPointingHand {}
        }
        PlainButton {
            objectName: "bannerClose"
            implicitWidth: 26
            implicitHeight: 28
            Accessible.name: L10n.format("关闭")
            onClicked: banner.center.homeDismissed(banner.itemKey, "banner")
            ringRadius: 8
            VelorSymbol {
                anchors.centerIn: parent
                symbol: "xmark"
                size: 11
                color: VelorPalette.secondaryText
            }
            VelorPointingHand {}
            InstantTooltip { text: L10n.format("关闭"); edge: "bottom" }
        }
    }
}
