import QtQuick
import Velor

// A block of text the assistant gave the user to keep: answer markdown the user can select, a copy
// button (which reads "已复制" once used), an optional insert button and a close button. The
// text region follows the content up to `fitHeight`, is capped at `contentMaxHeight` (which wins),
// or, without either, is as high as the content. What copying, inserting and closing mean is the
// owner's: it handles the signals (a copy is asked for after `copied` is set).
Rectangle {
    id: card

    property string text
    property bool showsInsert: false
    // Negative: not given.
    property real contentMaxHeight: -1
    property real fitHeight: -1
    property bool copied: false
    readonly property real textRegionHeight: region.height
    readonly property string mode: contentMaxHeight >= 0 ? "max" : (fitHeight >= 0 ? "fit" : "natural")
    // Where the keyboard's focus goes as the card opens.
    readonly property Item firstButton: showsInsert ? insertButton : copyButton

    signal copyRequested()
    signal insertRequested()
    signal dismissRequested()

    implicitHeight: column.implicitHeight + 36
    // The card reads as one group holding the text and its buttons.
    Accessible.role: Accessible.Grouping
    Accessible.name: L10n.format("卡片")
    color: Qt.rgba(0.12, 0.12, 0.12, 1)
    radius: 16
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.12)
    clip: true

    Column {
        id: column
        x: 18
        y: 18
        width: card.width - 36
        spacing: 14

        Flickable {
            id: region
            objectName: "cardTextRegion"
            width: parent.width
            contentWidth: width
            contentHeight: markdown.implicitHeight
            height: card.mode === "max" ? Math.min(card.contentMaxHeight, contentHeight)
                  : card.mode === "fit" ? Math.min(card.fitHeight, contentHeight)
                  : contentHeight
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            AnswerMarkdownView {
                id: markdown
                objectName: "cardText"
                width: region.width - 30 // room for the close button
                markdown: card.text
                fontSize: 15
                weight: Font.Light
                lineSpacing: 3
                color: Qt.rgba(0.92, 0.92, 0.92, 1)
                secondary: Qt.rgba(0.6, 0.6, 0.6, 1)
                codeBackground: Qt.rgba(1, 1, 1, 0.1)
                selectable: true
            }
        }

        Row {
            id: buttons
            width: parent.width
            spacing: 10
            readonly property int count: card.showsInsert ? 2 : 1
            readonly property real buttonWidth: (width - spacing * (count - 1)) / count

            CardPill {
                id: insertButton
                objectName: "insertButton"
                visible: card.showsInsert
                width: buttons.buttonWidth
                title: L10n.format("插入")
                titleColor: Qt.rgba(0.85, 0.85, 0.85, 1)
                fill: Qt.rgba(0.14, 0.14, 0.14, 1)
                edge: Qt.rgba(1, 1, 1, 0.1)
                onClicked: card.insertRequested()
            }
            CardPill {
                id: copyButton
                objectName: "copyButton"
                width: buttons.buttonWidth
                title: card.copied ? L10n.format("已复制") : L10n.format("复制")
                titleColor: card.copied ? Qt.rgba(0.5, 0.5, 0.5, 1) : Qt.rgba(0.95, 0.95, 0.95, 1)
                fill: Qt.rgba(0.2, 0.2, 0.2, 1)
                edge: Qt.rgba(1, 1, 1, 0.16)
                onClicked: {
                    card.copied = true
                    card.copyRequested()
                }
            }
        }
    }

    // Over the top trailing corner, above the text's trailing padding.
    DialogButton {
        objectName: "cardCloseButton"
        x: card.width - 18 - width + 2
        y: 18 - 2
        width: 40
        height: 40
        pointingHand: false
        accessibleName: L10n.format("关闭")
        contentItem: Item {
            VelorSymbol {
                anchors.centerIn: parent
                symbol: "xmark"
                size: 13
                color: Qt.rgba(0.55, 0.55, 0.55, 1)
            }
        }
        onClicked: card.dismissRequested()
    }

    component CardPill: DialogButton {
        id: pill
        property string title
        property color titleColor
        property color fill
        property color edge
        pointingHand: false
        ringRadius: 11
        accessibleName: title
        height: label.implicitHeight + 22
        background: Rectangle {
            radius: 11
            color: pill.fill
            border.width: 1
            border.color: pill.edge
        }
        contentItem: Item {
            Text {
                id: label
                anchors.centerIn: parent
                text: pill.title
                color: pill.titleColor
                font.pixelSize: 14
                font.weight: Font.Medium
                font.letterSpacing: 0.5
            }
        }
    }
}
