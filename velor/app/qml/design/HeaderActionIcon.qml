import QtQuick
import Velor

// The face of a page-header button or menu: the symbol at 15 px, primary colour, centred in 28 × 28.
Item {
    property string symbol
    property color color: VelorPalette.primaryText
    implicitWidth: 28
    implicitHeight: 28
    VelorSymbol { anchors.centerIn: parent; symbol: parent.symbol; size: 15; color: parent.color }
}
