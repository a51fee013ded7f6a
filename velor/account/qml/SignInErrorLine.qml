import QtQuick
import Velor

// The auth manager's last failure, shown only when there is one.
Text {
    property QtObject auth
    objectName: "errorLine"
    visible: text.length > 0
    text: auth ? auth.lastErrorMessage : ""
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignHCenter
    font.pixelSize: VelorPalette.calloutSize
    color: VelorPalette.secondaryText
}
