import QtQuick
import QtQuick.Layouts
import Velor

// The variants card: a heading with refresh and cancel, and up to three variants to pick from.
// What the controls do is the card's (VariantsHUDView).
Item {
    id: root
    property var card
    property bool translucent: true

    width: 588
    height: 394

    SoftShadow {
        anchors.centerIn: surface
        anchors.verticalCenterOffset: 14
        width: surface.width + 2 * margin
        height: surface.height + 2 * margin
        margin: 34
        radius: 24
        blurRadius: 24
        color: Qt.rgba(0, 0, 0, 0.22)
        visible: root.translucent
    }

    Rectangle {
        id: surface
        objectName: "cardSurface"
        property real shapeRadius: 24
        anchors.centerIn: parent
        width: 520
        height: 326
        radius: 24
        color: root.translucent ? Qt.rgba(VelorPalette.pageBackground.r, VelorPalette.pageBackground.g, VelorPalette.pageBackground.b, 0.96)
                                : VelorPalette.pageBackground
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.18)
        Accessible.role: Accessible.Grouping
        Accessible.name: root.card.accessibilityLabel

        Column {
            anchors.fill: parent
            anchors.margins: 18
            spacing: 14

            RowLayout {
                id: header
                width: parent.width
                spacing: 10
                HUDSymbol {
                    symbol: "text.bubble"
                    size: 15
                    color: VelorPalette.secondaryText
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "heading"
                        width: parent.width
                        text: root.card.heading
                        font.pixelSize: VelorPalette.headlineSize
                        font.weight: Font.DemiBold
                        color: VelorPalette.primaryText
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                    Text {
                        width: parent.width
                        text: L10n.format("选择一条写入当前应用")
                        font.pixelSize: VelorPalette.captionSize + 1
                        color: VelorPalette.secondaryText
                        elide: Text.ElideRight
                    }
                }
                VariantsHeaderButton {
                    objectName: "refreshButton"
                    symbol: "arrow.clockwise"
                    symbolColor: VelorPalette.secondaryText
                    help: L10n.format("换一批")
                    onActivated: root.card.refresh()
                }
                VariantsHeaderButton {
                    objectName: "cancelButton"
                    symbol: "xmark"
                    symbolColor: VelorPalette.primaryText
                    help: L10n.format("取消")
                    onActivated: root.card.cancel()
                }
            }

            // Long texts never draw past the card's padding.
            Column {
                width: parent.width
                height: parent.height - header.height - parent.spacing
                clip: true
                spacing: 10
                Repeater {
                    model: root.card.rows
                    delegate: VariantCardRow {
                        objectName: "variant" + modelData.index
                        width: parent.width
                        index: modelData.index
                        label: modelData.label
                        text: modelData.text
                        onChosen: root.card.select(modelData.index)
                    }
                }
            }
        }
    }

    // What a screen reader is told of the panel (the HUD never takes the focus).
    Announcer {
        objectName: "announcer"
    }
}
