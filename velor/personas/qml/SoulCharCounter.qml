import QtQuick
import Velor

// The line under a text of the persona editor: "count/limit" in the caption font, secondary;
// orange from 0.9 × the limit; red with the over-limit text above it.
Text {
    id: counter
    property int count: 0
    property int limit: 1
    readonly property string tone: SoulsBridge.counterTone(count, limit)

    text: L10n.follow(SoulsBridge.counterText(count, limit))
    textFormat: Text.PlainText
    font.pixelSize: VelorPalette.captionSize
    color: tone === "over" ? VelorPalette.destructive
         : tone === "warning" ? (VelorPalette.dark ? "#FF9F0A" : "#FF9500")
         : VelorPalette.secondaryText
}
