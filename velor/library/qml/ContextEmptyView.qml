import QtQuick
import Velor

// A list with nothing in it yet: a large symbol, the title, the subtitle (centred lines, at most
// 420 px wide) and, only with both a title and an action, a button. The texts come localised.
Item {
    id: empty
    property string systemImage
    property string title
    property string subtitle
    property string actionTitle
    // The button's action; none without one.
    property var action: null

    readonly property bool showsAction: actionTitle.length > 0 && typeof action === "function"

    implicitHeight: Math.max(360, column.implicitHeight)

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(420, empty.width)
        spacing: 12
        VelorSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: empty.systemImage
            size: 44
            color: VelorPalette.tertiaryText
        }
        Text {
            objectName: "emptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty.title
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.headlineSize
            font.weight: Font.DemiBold
            color: VelorPalette.primaryText
        }
        Text {
            objectName: "emptySubtitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty.subtitle
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: VelorPalette.secondaryText
        }
        Item { width: 1; height: 2; visible: empty.showsAction }
        CapsuleButton {
            objectName: "emptyAction"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: empty.showsAction
            text: empty.actionTitle
            onClicked: empty.action()
        }
    }
}
