import QtQuick
import QtQuick.Controls.Basic
import Velor

// One sidebar entry: symbol (15 px) in a 22-px column, title (14 px medium), and the
// "arrow.up.right" mark for an entry that is a web page; highlighted (subtle fill, radius 9,
// primary text) while it is the selected destination shown in the page.
PlainButton {
    id: entry
    property var data_: ({})
    readonly property bool highlighted_: !!data_.highlighted
    readonly property color ink: highlighted_ ? VelorPalette.primaryText : VelorPalette.secondaryText

    objectName: "sidebarEntry_" + (data_.key || "")
    implicitHeight: 38
    hoverEnabled: true
    Accessible.name: data_.title || ""

    background: Rectangle {
        radius: 9
        color: entry.highlighted_ ? VelorPalette.subtleFill : "transparent"
    }
    contentItem: Item {
        Row {
            id: titleRow
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 11
            Item {
                width: 22
                height: 22
                VelorSymbol { anchors.centerIn: parent; symbol: entry.data_.symbol || ""; size: 15; color: entry.ink }
            }
            Text {
                id: title
                objectName: "sidebarEntryTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: entry.data_.title || ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: entry.ink
            }
        }
        VelorSymbol {
            id: externalMark
            objectName: "externalMark"
            visible: !!entry.data_.externalMark
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            symbol: "arrow.up.right"
            size: 11
            color: VelorPalette.tertiaryText
        }
    }
    ringRadius: 9
    VelorPointingHand {}
    // Beside the title, in the entry's own height, or over the title when the entry's end has no
    // room for it: over no other entry, no notice under them and not the page beside the sidebar.
    InstantTooltip {
        objectName: "entryTooltip"
        text: entry.data_.title || ""
        edge: "trailing"
        trailingFrom: titleRow.x + title.x + title.implicitWidth
        trailingLimit: entry.data_.externalMark ? externalMark.x - 4 : entry.width - 4
        coverFrom: titleRow.x + title.x
        coverWidth: title.implicitWidth
        spacing: 12
    }
}
