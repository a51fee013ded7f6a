import QtQuick
import Velor

// The application's artwork drawn as a template in one colour: "menubar-logo" (the logo) or
// "wordmark" (logo and name), at `size` (width × height in px).
Image {
    property string name: "menubar-logo"
    property color color: VelorPalette.ink
    property size size: Qt.size(20, 20)
    width: size.width
    height: size.height
    sourceSize: Qt.size(Math.ceil(size.width * Screen.devicePixelRatio), Math.ceil(size.height * Screen.devicePixelRatio))
    source: DesignBridge.templateImageSource(name, color)
}
