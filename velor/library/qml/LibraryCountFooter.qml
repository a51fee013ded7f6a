import QtQuick
import Velor

// The count line under a library list: one line in the footnote size and the secondary colour,
// centred in the full width, 2 px below what is above it.
Item {
    id: footer
    property string text

    implicitHeight: label.implicitHeight + 2

    Text {
        id: label
        objectName: "countLine"
        y: 2
        width: footer.width
        horizontalAlignment: Text.AlignHCenter
        text: footer.text
        textFormat: Text.PlainText
        maximumLineCount: 1
        elide: Text.ElideRight
        font.pixelSize: VelorPalette.captionSize
        color: VelorPalette.secondaryText
    }
}
