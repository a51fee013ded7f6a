import QtQuick
import Velor

// The face of a row button: the symbol at 13 px in a 28 × 28 capsule of the subtle fill. The
// caller sets `color`.
Rectangle {
    property string symbol
    property color symbolColor: VelorPalette.primaryText
    implicitWidth: 28
    implicitHeight: 28
    radius: height / 2
    color: VelorPalette.subtleFill
    VelorSymbol { anchors.centerIn: parent; symbol: parent.symbol; size: 13; color: parent.symbolColor }
}
