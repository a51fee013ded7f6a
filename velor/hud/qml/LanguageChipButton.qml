import QtQuick
import Velor

// The translation target chip: its title and an up-down chevron. "recording" under the waveform,
// "processing" alone while the round is processed.
Item {
    id: chip
    property string title
    property string chipStyle: "recording"
    readonly property bool isHovering: hover.hovered
    signal tapped()

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: L10n.format("翻译目标语言")

    Row {
        id: row
        anchors.centerIn: parent
        width: Math.min(implicitWidth, chip.width)
        spacing: 3
        Text {
            visible: chip.chipStyle === "recording"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, Math.max(0, chip.width - 10))
            text: chip.title
            color: "white"
            opacity: chip.isHovering ? 0.96 : 0.78
            font.family: Qt.application.font.family
            font.pixelSize: 13
            font.weight: Font.Medium
            maximumLineCount: 1
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 11
            elide: Text.ElideRight
        }
        ShimmerText {
            visible: chip.chipStyle === "processing"
            anchors.verticalCenter: parent.verticalCenter
            width: visible ? Math.min(implicitWidth, Math.max(0, chip.width - 12)) : 0
            text: chip.title
        }
        MacHUDSymbol {
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.up.chevron.down"
            size: chip.chipStyle === "processing" ? 9 : 7
            color: "white"
            opacity: chip.isHovering ? 0.9 : 0.5
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: chip.tapped() }
    MacPointingHand {}
    MacInstantTooltip { text: L10n.format("翻译目标语言") }
}
