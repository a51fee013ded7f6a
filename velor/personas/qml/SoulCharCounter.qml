import QtQuick
import Velor

// The line under a text of the persona editor: "count/limit" in the caption font, secondary;
// orange from 0.9 × the limit; red with the over-limit text above it.
Text {
    id: counter
    property int count: 0
    property int limit: 1
    readonly property string tone: MacSoulsBridge.counterTone(count, limit)

    text: L10n.follow(MacSoulsBridge.counterText(count, limit))
    textFormat: Text.PlainText
    font.pixelSize: MacPalette.captionSize
    color: tone === "over" ? MacPalette.destructive
         : tone === "warning" ? (MacPalette.dark ? "#FF9F0A" : "#FF9500")
         : MacPalette.secondaryText
}
