import QtQuick
import QtQuick.Layouts
import Velor

// One feature card of the dashboard: the symbol in the accent colour with an optional tag beside
// it, the title and a subtitle of at most two lines, on a card with a hover fill. A button: a
// click anywhere on it emits `activated`.
PlainButton {
    id: card
    property string symbol
    property string title
    property string subtitle
    property string tag
    signal activated()

    implicitWidth: stack.implicitWidth + 26
    implicitHeight: Math.max(74, stack.implicitHeight + 26)
    Accessible.name: title
    Accessible.description: subtitle
    ringRadius: 14
    onClicked: card.activated()

    CardBackground { anchors.fill: parent; cornerRadius: 14 }
    HoverFill { anchors.fill: parent; cornerRadius: 14 }

    ColumnLayout {
        id: stack
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 13
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 26
            VelorSymbol {
                Layout.alignment: Qt.AlignTop
                symbol: card.symbol
                size: 22
                color: VelorPalette.accent
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "featureTag"
                visible: card.tag.length > 0
                Layout.alignment: Qt.AlignTop
                implicitWidth: tagText.implicitWidth + 12
                implicitHeight: tagText.implicitHeight + 4
                radius: height / 2
                color: Qt.rgba(VelorPalette.secondaryText.r, VelorPalette.secondaryText.g, VelorPalette.secondaryText.b, 0.12)
                Text {
                    id: tagText
                    anchors.centerIn: parent
                    text: card.tag
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: VelorPalette.secondaryText
                }
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 10
            text: card.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: VelorPalette.primaryText
        }
        Text {
            Layout.fillWidth: true
            text: card.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 10
            color: VelorPalette.secondaryText
        }
    }

    VelorPointingHand {}
}
