import QtQuick
import QtQuick.Layouts
import Velor

// The update capsule: "有新版本 … 升级" in the contrast colours, 34 px high, at 0.92 opacity,
// fully opaque while hovered. `clicked` runs the update check.
PlainButton {
    id: button
    readonly property bool hovering: hover.hovered

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 34
    ringRadius: height / 2
    Accessible.name: L10n.format("有新版本可用，点击升级")

    Rectangle {
        objectName: "updateCapsule"
        anchors.fill: parent
        radius: height / 2
        color: VelorPalette.contrastFill
        opacity: button.hovering ? 1 : 0.92
    }
    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 7
        VelorSymbol { symbol: "arrow.up.circle.fill"; size: 13; color: VelorPalette.contrastText }
        Text {
            text: L10n.format("有新版本")
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: VelorPalette.contrastText
        }
        Item { Layout.fillWidth: true; Layout.minimumWidth: 4 }
        Text {
            text: L10n.format("升级", [], "应用更新")
            textFormat: Text.PlainText
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: VelorPalette.contrastText
            opacity: 0.85
        }
    }
    HoverHandler { id: hover }
    VelorPointingHand {}
    InstantTooltip { text: L10n.format("有新版本可用，点击升级"); edge: "top"; spacing: 10 }
}
