import QtQuick
import QtQuick.Controls.Basic
import Velor

// The screenshots of a feedback: one 72 × 72 tile per screenshot with its delete button, then,
// while there are fewer than three, the add tile with its dashed border (which opens the file
// chooser). The row takes dropped local files and image data; each dropped item is added on its
// own, and the add tile lights up while a drag hovers.
Item {
    id: row
    property FeedbackFormModel form: null
    readonly property var thumbnails: form ? form.thumbnails : []

    objectName: "screenshotRow"
    implicitWidth: tiles.implicitWidth
    implicitHeight: 72

    Row {
        id: tiles
        spacing: 10
        Repeater {
            model: row.thumbnails
            delegate: Item {
                id: tile
                required property string modelData
                required property int index
                objectName: "screenshotTile" + index
                width: 72
                height: 72
                // The picture comes cropped to the tile and rounded (FeedbackFormModel).
                Image {
                    anchors.fill: parent
                    source: tile.modelData
                    fillMode: Image.PreserveAspectCrop
                    smooth: true
                }
                PlainButton {
                    objectName: "deleteScreenshot" + tile.index
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: -3
                    padding: 3
                    implicitWidth: 24
                    implicitHeight: 24
                    text: L10n.format("删除")
                    Accessible.name: text
                    background: Item {}
                    contentItem: Item {
                        Rectangle {
                            anchors.centerIn: parent
                            width: 18
                            height: 18
                            radius: 9
                            color: Qt.rgba(0, 0, 0, 0.55)
                        }
                        VelorSymbol {
                            anchors.centerIn: parent
                            symbol: "xmark"
                            size: 11
                            color: "#FFFFFF"
                        }
                    }
                    onClicked: row.form.removeImage(tile.index)
                    VelorPointingHand {}
                }
            }
        }
        PlainButton {
            id: addTile
            objectName: "addScreenshotButton"
            visible: row.thumbnails.length < 3
            width: 72
            height: 72
            text: L10n.format("添加截图")
            Accessible.name: text
            readonly property bool lit: row.form !== null && row.form.dropTargeted
            background: Canvas {
                id: border
                property color ink: Qt.rgba(VelorPalette.secondaryText.r, VelorPalette.secondaryText.g, VelorPalette.secondaryText.b,
                                            VelorPalette.secondaryText.a * (addTile.lit ? 0.8 : 0.35))
                property color fill: addTile.lit ? VelorPalette.faintFill : "transparent"
                onInkChanged: requestPaint()
                onFillChanged: requestPaint()
                onWidthChanged: requestPaint()
                onHeightChanged: requestPaint()
                onPaint: {
                    const context = getContext("2d")
                    context.reset()
                    const r = 10, inset = 0.5
                    const w = width - 2 * inset, h = height - 2 * inset
                    context.beginPath()
                    context.roundedRect(inset, inset, w, h, r, r)
                    context.fillStyle = fill
                    context.fill()
                    context.lineWidth = 1
                    context.setLineDash([4, 3])
                    context.miterLimit = 10
                    context.strokeStyle = ink
                    context.stroke()
                }
            }
            contentItem: Item {
                VelorSymbol {
                    anchors.centerIn: parent
                    symbol: "plus"
                    size: 20
                    color: VelorPalette.secondaryText
                }
            }
            onClicked: row.form.pickImages()
            VelorPointingHand {}
        }
    }

    DropArea {
        objectName: "screenshotDropArea"
        anchors.fill: parent
        onEntered: drag => {
            drag.accept(Qt.CopyAction)
            if (row.form)
                row.form.dropTargeted = true
        }
        onExited: if (row.form) row.form.dropTargeted = false
        onDropped: drop => {
            if (!row.form)
                return
            row.form.dropTargeted = false
            // Local files by their addresses, image data as bytes; anything else is ignored.
            const images = []
            if (!drop.hasUrls) {
                for (const format of drop.formats) {
                    if (format.startsWith("image/"))
                        images.push(drop.getDataAsArrayBuffer(format))
                }
            }
            row.form.handleDrop(drop.hasUrls ? drop.urls : [], images)
            drop.accept(Qt.CopyAction)
        }
    }
}
