import QtQuick
import QtQuick.Controls.Basic
import Velor

// The paged card of one announcement: the pages side by side sliding by the page index, the page
// dots (two pages or more), the primary button as wide as its widest label, and the website and
// close glyphs. ← and → page, Escape closes, Return presses the primary button on every page.
// Every way out goes through the centre, which ends the presentation and records it.
FocusScope {
    id: card
    objectName: "announcementCard"
    property var item: ({})
    property QtObject center
    property QtObject router
    property int pageIndex: 0
    readonly property var pages: item.pages || []
    readonly property real cardWidth: item.cardWidth || 400
    // The page event follows each change, never the first appearance.
    onPageIndexChanged: if (center) center.cardPaged(pageIndex)
    readonly property var primary: center ? (center.presentedKey, center.cardPrimary(pageIndex)) : ({})
    readonly property var primaryLabels: center ? (center.presentedKey, center.cardPrimaryLabels()) : []

    function step(delta) {
        const next = pageIndex + delta
        if (next >= 0 && next < pages.length)
            pageIndex = next
    }
    function primaryTapped() {
        if (!center)
            return
        const kind = center.cardPrimary(pageIndex).kind
        if (kind === "next")
            step(1)
        else
            center.cardPrimaryTapped(pageIndex, router)
    }

    width: cardWidth
    height: center ? center.cardHeight(measures.heights()) : 220
    // Its host holds the keyboard: the card has it within.
    focus: true
    Keys.onLeftPressed: step(-1)
    Keys.onRightPressed: step(1)
    Keys.onEscapePressed: if (center) center.cardDismissed(pageIndex)
    Keys.onReturnPressed: primaryTapped()
    Keys.onEnterPressed: primaryTapped()
    Accessible.role: Accessible.Dialog
    Accessible.name: item.title || ""

    // Measuring copies of every page: the card is as tall as the tallest page plus the footer.
    Item {
        id: measures
        opacity: 0
        enabled: false
        Accessible.ignored: true
        function heights() {
            const list = []
            for (let i = 0; i < measureRepeater.count; ++i) {
                const copy = measureRepeater.itemAt(i)
                if (copy)
                    list.push(copy.implicitHeight - 64)
            }
            return list
        }
        Repeater {
            id: measureRepeater
            model: card.pages
            delegate: AnnouncementPage {
                required property var modelData
                page: modelData
                cardWidth: card.cardWidth
                measuring: true
            }
        }
    }

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: 18
        color: VelorPalette.sheetBackground
        border.width: 1
        border.color: Qt.rgba(VelorPalette.primaryText.r, VelorPalette.primaryText.g, VelorPalette.primaryText.b, 0.12)
        clip: true

        Item {
            id: strip
            anchors.top: parent.top
            anchors.left: parent.left
            width: card.cardWidth
            height: parent.height - footer.height
            clip: true
            Row {
                x: -card.pageIndex * card.cardWidth
                Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.OutQuad } }
                Repeater {
                    model: card.pages
                    delegate: Flickable {
                        required property var modelData
                        required property int index
                        width: card.cardWidth
                        height: strip.height
                        contentHeight: pageContent.implicitHeight
                        interactive: contentHeight > height
                        clip: true
                        enabled: index === card.pageIndex
                        Accessible.ignored: index !== card.pageIndex
                        // A page taller than the card scrolls, with its scroller in view.
                        ScrollBar.vertical: ThinScrollBar {
                            objectName: "pageScroller"
                            alwaysShown: true
                            visible: size < 1.0
                        }
                        AnnouncementPage {
                            id: pageContent
                            objectName: "announcementPage" + index
                            page: modelData
                            cardWidth: card.cardWidth
                        }
                    }
                }
            }
        }

        // A page of the card that did not open, just above the footer, on the card's colour. It
        // stays on screen (without height) while there is none: the notice is the card's only while
        // its view is on screen.
        Rectangle {
            opacity: cardNotice.shown ? 1 : 0
            anchors.bottom: footer.top
            x: 16
            width: parent.width - 32
            height: cardNotice.shown ? cardNotice.height + 12 : 0
            radius: 8
            color: VelorPalette.sheetBackground
            LinkFailureNotice {
                id: cardNotice
                place: "announcements"
                x: 8
                y: 6
                width: parent.width - 16
            }
        }

        Item {
            id: footer
            anchors.bottom: parent.bottom
            width: parent.width
            height: 64
            Row {
                objectName: "pageDots"
                visible: card.pages.length >= 2
                anchors.left: parent.left
                anchors.leftMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                Accessible.role: Accessible.StaticText
                Accessible.name: L10n.format("第 {0} 页，共 {1} 页", [card.pageIndex + 1, card.pages.length])
                Repeater {
                    model: card.pages.length
                    delegate: Rectangle {
                        required property int index
                        width: 6
                        height: 6
                        radius: 3
                        color: Qt.rgba(VelorPalette.primaryText.r, VelorPalette.primaryText.g, VelorPalette.primaryText.b,
                                       index === card.pageIndex ? 0.85 : 0.2)
                    }
                }
            }
            PlainButton {
                id: primaryButton
                objectName: "primaryButton"
                anchors.right: parent.right
                anchors.rightMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                readonly property string label: card.primary.label || ""
                width: Math.max(88, labelSizer.width + 36)
                height: 32
                Accessible.name: label
                onClicked: card.primaryTapped()
                ringRadius: 16
                background: Rectangle {
                    radius: 16
                    color: VelorPalette.primaryText
                }
                // The widest label of every page keeps the button one size.
                Item {
                    id: labelSizer
                    width: Math.max(widest.implicitWidth, shown.implicitWidth)
                    anchors.centerIn: parent
                    height: parent.height
                    Column {
                        id: widest
                        opacity: 0
                        Accessible.ignored: true
                        Repeater {
                            model: card.primaryLabels
                            delegate: Text {
                                required property string modelData
                                text: modelData
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                    Text {
                        id: shown
                        anchors.centerIn: parent
                        text: primaryButton.label
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: VelorPalette.inverseLabel
                    }
                }
                VelorPointingHand {}
            }
        }
    }

    Row {
        anchors.top: parent.top
        anchors.right: parent.right
        spacing: -12
        AnnouncementRoundGlyph {
            objectName: "websiteGlyph"
            visible: card.item.website === true
            symbol: "arrow.up.right"
            tooltip: L10n.format("在官网打开")
            onClicked: if (card.center) card.center.cardOpenWebsite()
        }
        AnnouncementRoundGlyph {
            objectName: "closeGlyph"
            symbol: "xmark"
            tooltip: L10n.format("关闭")
            onClicked: if (card.center) card.center.cardDismissed(card.pageIndex)
        }
    }
}
