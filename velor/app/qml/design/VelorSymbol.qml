import QtQuick
import Velor

// One symbol of the application's icon set, by name ("trash", "ellipsis" …), in one colour.
Item {
    id: root
    property string symbol
    property color color: VelorPalette.ink
    // Edge length of the drawing in pixels.
    property real size: 16

    implicitWidth: size
    implicitHeight: size

    Image {
        anchors.centerIn: parent
        width: root.size
        height: root.size
        sourceSize: Qt.size(Math.ceil(root.size * Screen.devicePixelRatio), Math.ceil(root.size * Screen.devicePixelRatio))
        source: root.symbol.length > 0 ? DesignBridge.symbolSource(root.symbol, root.color) : ""
        smooth: true
        cache: true
    }
}
