import QtQuick
import Velor

// The usage of the recent weeks as a grid of day squares (columns are weeks, Sunday on top, the
// last column this week), coloured by the day's count against the busiest day shown, with month
// labels under it and a tooltip of the day under the pointer. With `spanDays` it shows those days
// (today's included) and no others.
Item {
    id: heatmap
    // "yyyy-MM-dd" → count
    property var usageByDay: ({})
    property int maxWeeks: 53
    property int spanDays: 0
    property real cell: 13
    property real spacing: 3
    // The square under the pointer: {date, col, row}, or null.
    property var hovered: null

    implicitHeight: 7 * cell + 6 * spacing + 7 + 16

    UsageHeatmapGrid {
        id: grid
        usage: heatmap.usageByDay
        availableWidth: heatmap.width
        maxWeeks: heatmap.maxWeeks
        spanDays: heatmap.spanDays
        cell: heatmap.cell
        spacing: heatmap.spacing
    }

    function levelColor(level) {
        const accent = VelorPalette.accent
        switch (level) {
        case 1: return Qt.rgba(accent.r, accent.g, accent.b, 0.30)
        case 2: return Qt.rgba(accent.r, accent.g, accent.b, 0.52)
        case 3: return Qt.rgba(accent.r, accent.g, accent.b, 0.74)
        case 4: return accent
        }
        const ink = VelorPalette.primaryText
        return Qt.rgba(ink.r, ink.g, ink.b, 0.08)
    }

    Repeater {
        model: grid.days
        delegate: Rectangle {
            required property var modelData
            objectName: "day_" + modelData.date
            x: modelData.col * (heatmap.cell + grid.columnGap)
            y: modelData.row * (heatmap.cell + heatmap.spacing)
            width: heatmap.cell
            height: heatmap.cell
            radius: 3
            color: heatmap.levelColor(modelData.level)
            HoverHandler {
                onHoveredChanged: {
                    if (hovered)
                        heatmap.hovered = { date: modelData.date, col: modelData.col, row: modelData.row }
                    else if (heatmap.hovered && heatmap.hovered.date === modelData.date)
                        heatmap.hovered = null // a late exit of an older square leaves the newer one
                }
            }
        }
    }

    Item {
        id: months
        y: 7 * heatmap.cell + 6 * heatmap.spacing + 7
        width: parent.width
        height: 14
        Repeater {
            model: grid.labels
            delegate: Text {
                required property var modelData
                x: modelData.col * (heatmap.cell + grid.columnGap)
                text: modelData.text
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: VelorPalette.secondaryText
            }
        }
    }

    Item {
        id: tooltip
        objectName: "heatmapTooltip"
        readonly property var tip: heatmap.hovered ? grid.tooltip(heatmap.hovered.col, heatmap.hovered.row, heatmap.hovered.date) : null
        visible: tip !== null
        z: 100
        x: tip ? tip.x : 0
        y: tip ? tip.y : 0
        width: tip ? tip.width : 0
        height: 30
        Rectangle {
            anchors.fill: bubble
            anchors.topMargin: 3; anchors.bottomMargin: -3
            radius: 9
            color: Qt.rgba(0, 0, 0, 0.25)
            opacity: 0.6
        }
        Rectangle {
            id: bubble
            anchors.centerIn: parent
            width: tipText.implicitWidth + 24
            height: 30
            radius: 9
            color: Qt.rgba(0, 0, 0, 0.94)
            Text {
                id: tipText
                objectName: "tooltipText"
                anchors.centerIn: parent
                text: tooltip.tip ? tooltip.tip.text : ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: "white"
            }
        }
    }
}
