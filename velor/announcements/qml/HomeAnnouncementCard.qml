import QtQuick
import Velor

// The picture card in the dashboard's right-hand column, `width` wide: the first page's image
// (never taller than wide), the title, the preview text and the "了解更多" pill; the whole card is
// one button. It reports "shown" once per run; close marks the item done.
Item {
    id: card
    objectName: "homeAnnouncementCard"
    property string itemKey
    property QtObject center
    readonly property var item: center && center.homeItemData ? (center.presentedKey, center.homeItemData(itemKey, "home")) : ({})
    readonly property bool hasImage: item.firstImage === true

    implicitHeight: surface.height
    // On the next turn: recording the view changes the centre, which would re-run, while it is
    // still being applied, the dashboard binding that made this view.
    onCenterChanged: Qt.callLater(reportShown)
    onItemKeyChanged: Qt.callLater(reportShown)
    function reportShown() {
        if (center && center.homeShown && itemKey.length > 0)
            center.homeShown(itemKey, "home")
    }

    PlainButton {
        id: surface
        width: card.width
        height: column.implicitHeight
        clip: true
        Accessible.name: card.item.title || ""
        onClicked: card.center.homeTapped(card.itemKey, "home", null)
        ringRadius: 18
        background: Rectangle {
            radius: 18
            color: VelorPalette.cardBackground
            border.width: 1
            border.color: VelorPalette.hairlineBorder
        }

        Column {
            id: column
            width: parent.width
            Item {
                objectName: "homeCardImage"
                visible: card.hasImage
                width: card.width
                height: visible ? card.width / (card.item.homeImageRatio || 1.6) : 0
                clip: true
                // The card's own rounded top corners: a clip does not round them.
                AnnouncementImageView {
                    anchors.fill: parent
                    cornerRadius: 18
                    roundBottom: false
                    source: card.item.firstImageSource || ""
                }
            }
            Column {
                width: parent.width
                padding: 14
                spacing: 4
                Text {
                    objectName: "homeCardTitle"
                    width: parent.width - 28 - (card.hasImage ? 0 : 22)
                    text: card.item.title || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
                Text {
                    objectName: "homeCardSummary"
                    visible: text.length > 0
                    width: parent.width - 28
                    text: card.item.summary || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: VelorPalette.secondaryText
                }
                Item { width: 1; height: 6 }
                Rectangle {
                    width: parent.width - 28
                    height: Math.max(32, pill.implicitHeight)
                    radius: height / 2
                    color: VelorPalette.primaryText
                    Text {
                        id: pill
                        anchors.centerIn: parent
                        text: L10n.format("了解更多")
                        maximumLineCount: 1
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: VelorPalette.inverseLabel
                    }
                }
            }
        }
        VelorPointingHand {}
    }

    AnnouncementRoundGlyph {
        objectName: "homeCardClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 2
        symbol: "xmark"
        diameter: 22
        hitSize: 34
        tooltip: L10n.format("关闭")
        onClicked: card.center.homeDismissed(card.itemKey, "home")
    }
}
