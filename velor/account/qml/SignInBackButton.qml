import QtQuick
import QtQuick.Controls.Basic as T
import Velor

// A round icon button of the sign-in views: the symbol in a 28 × 28 subtle circle, named "返回"
// (back) or, with the cross, "关闭" (close).
PlainButton {
    id: control
    property string symbol: "chevron.left"
    property real symbolSize: 14
    implicitWidth: 28
    implicitHeight: 28
    ringRadius: 16
    hoverEnabled: true
    // Named for what it does, as a screen reader would read the symbol.
    Accessible.name: symbol === "xmark" ? L10n.format("关闭") : L10n.format("返回")
    background: Rectangle {
        radius: 14
        color: VelorPalette.subtleFill
    }
    contentItem: Item {
        VelorSymbol {
            anchors.centerIn: parent
            symbol: control.symbol
            size: control.symbolSize
            color: VelorPalette.secondaryText
        }
    }
    VelorPointingHand {}
}
