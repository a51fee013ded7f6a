import QtQuick
import QtQuick.Layouts
import Velor

// One figure of the usage overview: its icon on a quiet square (only while `showsIcon`), the
// value in semibold and its label below.
RowLayout {
    id: tile
    property bool showsIcon: true
    property string symbol
    // Not named "value": an accessible item's value property is taken for a control's value, and
    // its changes reach the screen reader's bridge as value changes of a text, which it refuses.
    property string figure
    property string label
    // The width of the value and label alone, whether the icon shows or not.
    readonly property real textWidth: texts.implicitWidth

    spacing: 10
    Accessible.role: Accessible.StaticText
    Accessible.name: figure + " " + label

    Rectangle {
        visible: tile.showsIcon
        implicitWidth: 30
        implicitHeight: 30
        radius: 8
        color: VelorPalette.quietFill
        VelorSymbol {
            anchors.centerIn: parent
            symbol: tile.symbol
            size: 14
            color: VelorPalette.secondaryText
        }
    }
    // The texts give way (cut at their end) when the tile is narrow.
    ColumnLayout {
        id: texts
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        spacing: 2
        Text {
            objectName: "tileValue"
            Layout.fillWidth: true
            elide: Text.ElideRight
            text: tile.figure
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.headlineSize
            font.weight: Font.DemiBold
            color: VelorPalette.primaryText
        }
        Text {
            Layout.fillWidth: true
            elide: Text.ElideRight
            text: tile.label
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: VelorPalette.secondaryText
        }
    }
}
