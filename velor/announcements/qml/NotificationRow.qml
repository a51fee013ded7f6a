import QtQuick
import Velor

// One inbox row: the thumbnail (the first page's image, or the kind's glyph), the unread dot and
// title (semibold while unread), the kind badge and the date when the item has a readable one.
PlainButton {
    id: rowItem
    objectName: "notificationRow_" + (row.id || "")
    property var row: ({})
    readonly property bool unread: row.unread === true

    implicitHeight: content.implicitHeight + 20
    Accessible.name: rowItem.row.title || ""
    Accessible.description: unread ? L10n.format("未读") : ""
    ringRadius: 10

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: hover.hovered ? VelorPalette.subtleFill : "transparent"
    }
    HoverHandler { id: hover }

    Row {
        id: content
        x: 10
        y: 10
        width: parent.width - 20
        spacing: 12

        Item {
            width: 56
            height: 56
            anchors.verticalCenter: parent.verticalCenter
            Rectangle {
                anchors.fill: parent
                radius: 8
                visible: rowItem.row.firstImage !== true
                color: VelorPalette.subtleFill
                VelorSymbol {
                    anchors.centerIn: parent
                    symbol: rowItem.row.feature === true ? "sparkles" : "megaphone"
                    size: 20
                    color: VelorPalette.secondaryText
                }
            }
            Item {
                anchors.fill: parent
                visible: rowItem.row.firstImage === true
                clip: true
                AnnouncementImageView {
                    objectName: "rowThumbnail"
                    anchors.fill: parent
                    cornerRadius: 8
                    source: rowItem.row.firstImageSource || ""
                }
            }
        }

        Column {
            width: parent.width - 56 - 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5
            Row {
                spacing: 6
                width: parent.width
                Rectangle {
                    objectName: "unreadDot"
                    y: 5
                    width: 8
                    height: 8
                    radius: 4
                    color: rowItem.unread ? "#0A84FF" : "transparent"
                    Accessible.ignored: true
                }
                Text {
                    objectName: "rowTitle"
                    width: parent.width - 14
                    text: rowItem.row.title || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    font.weight: rowItem.unread ? Font.DemiBold : Font.Normal
                    color: VelorPalette.primaryText
                }
            }
            Row {
                x: 14
                spacing: 8
                Rectangle {
                    width: badge.implicitWidth + 12
                    height: badge.implicitHeight + 4
                    radius: height / 2
                    color: VelorPalette.subtleFill
                    Text {
                        id: badge
                        anchors.centerIn: parent
                        text: rowItem.row.kindBadge || ""
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: VelorPalette.secondaryText
                    }
                }
                Text {
                    objectName: "rowDate"
                    visible: text.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: rowItem.row.date || ""
                    font.pixelSize: 12
                    color: VelorPalette.secondaryText
                }
            }
        }
    }
    VelorPointingHand {}
}
