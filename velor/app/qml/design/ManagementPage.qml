import QtQuick
import QtQuick.Layouts
import Velor

// The scaffold of a management page: a header row (title, the subtitle when there is one, space,
// then the `actions` at the trailing end) above the page's content in a vertical scroll area no
// wider than `maxContentWidth`, on the page background. Children go into the content.
Rectangle {
    id: page
    property string title
    property string subtitle
    property real maxContentWidth: 720
    property alias actions: actionRow.data
    default property alias content: column.data

    color: VelorPalette.pageBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Above the content: the actions' tooltips open over the top of the list.
        RowLayout {
            z: 1
            Layout.fillWidth: true
            Layout.maximumWidth: page.maxContentWidth + 48
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 28
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.bottomMargin: 16
            spacing: 12
            ColumnLayout {
                spacing: 4
                Text {
                    text: page.title
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
                Text {
                    visible: page.subtitle.length > 0
                    text: page.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: VelorPalette.secondaryText
                }
            }
            Item { Layout.fillWidth: true }
            Row { id: actionRow; spacing: 4 }
        }

        VelorScrollView {
            id: scroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            horizontalContentMargin: Math.max(24, (width - page.maxContentWidth) / 2)
            Column {
                id: column
                width: scroll.availableWidth
                spacing: 12
            }
        }
    }
}
