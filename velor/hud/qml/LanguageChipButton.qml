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

    // The ideal size comes from the title's natural width, never from the laid-out row: the title
    // is narrowed to the chip's width, so measuring the row would shrink the chip to nothing.
    readonly property real titleWidth: chipStyle === "processing" ? shimmer.implicitWidth : Math.ceil(titleMetrics.advanceWidth)
    readonly property real titleRoom: Math.max(0, width - row.spacing - chevron.width)
    implicitWidth: titleWidth + row.spacing + chevron.width
    implicitHeight: row.implicitHeight
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: L10n.format("翻译目标语言")
    // Hidden, it leaves the tree (a button without a name otherwise).
    Accessible.ignored: !visible

    TextMetrics {
        id: titleMetrics
        text: chip.title
        font.family: Qt.application.font.family
        font.pixelSize: 13
        font.weight: Font.Medium
    }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 3
        Text {
            objectName: "chipTitle"
            visible: chip.chipStyle === "recording"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(chip.titleWidth, chip.titleRoom)
            text: chip.title
            color: "white"
            opacity: chip.isHovering ? 0.96 : 0.78
            font: titleMetrics.font
            maximumLineCount: 1
            // Down to 0.82 of the size, then cut.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 11
            elide: Text.ElideRight
        }
        ShimmerText {
            id: shimmer
            visible: chip.chipStyle === "processing"
            anchors.verticalCenter: parent.verticalCenter
            width: visible ? Math.min(implicitWidth, chip.titleRoom) : 0
            text: chip.title
        }
        HUDSymbol {
            id: chevron
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.up.chevron.down"
            size: chip.chipStyle === "processing" ? 9 : 7
            color: "white"
            opacity: chip.isHovering ? 0.9 : 0.5
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: chip.tapped() }
    VelorPointingHand {}
    InstantTooltip { text: L10n.format("翻译目标语言") }
}
