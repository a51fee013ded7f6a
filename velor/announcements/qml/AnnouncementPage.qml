import QtQuick
import Velor

// One page of the announcement card: the image slot (card width × width ÷ ratio) and the text
// column. A measuring copy leaves its image slot empty and adds the footer's 64 below.
Column {
    id: page
    property var page: ({})
    property real cardWidth: 400
    property bool measuring: false

    width: cardWidth
    spacing: 0

    Item {
        visible: page.page.hasImage === true
        width: page.cardWidth
        height: visible ? page.cardWidth / page.page.imageRatio : 0
        clip: true
        // The card's rounded top corners, which its clip does not round.
        AnnouncementImageView {
            anchors.fill: parent
            cornerRadius: 18
            roundBottom: false
            visible: !page.measuring
            source: page.measuring ? "" : (page.page.imageSource || "")
        }
    }
    Column {
        width: page.cardWidth
        topPadding: 20
        bottomPadding: 12
        leftPadding: 24
        rightPadding: 24 + (page.page.hasImage === true ? 0 : 36)
        spacing: 10
        Text {
            objectName: "pageTitle"
            visible: text.length > 0
            width: parent.width - parent.leftPadding - parent.rightPadding
            text: page.page.title || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: VelorPalette.primaryText
        }
        TextEdit {
            objectName: "pageBody"
            visible: text.length > 0
            width: parent.width - parent.leftPadding - parent.rightPadding + (page.page.hasImage === true ? 0 : 36)
            text: page.page.body || ""
            // Server text arrives HTML-escaped; only the body's own bold and line breaks are markup.
            textFormat: TextEdit.RichText
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: !page.measuring
            font.pixelSize: 14
            color: VelorPalette.primaryText
        }
    }
    Item { visible: page.measuring; width: 1; height: 64 }
}
