import QtQuick
import Velor

// The capsule's round cancel ("xmark", dark) and confirm ("checkmark", light) buttons. Without an
// action the button is shown but disabled.
Item {
    id: button
    property string symbol
    property bool isLight: false
    property bool hasAction: false
    signal activated()

    width: 36
    height: 36
    enabled: hasAction
    Accessible.role: Accessible.Button
    Accessible.name: tooltip.text

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.isLight ? Qt.rgba(0.94, 0.94, 0.94, 1) : Qt.rgba(0.15, 0.15, 0.15, 1)
    }
    HUDSymbol {
        anchors.centerIn: parent
        symbol: button.symbol
        size: 16
        color: button.isLight ? "black" : "white"
    }
    TapHandler { onTapped: button.activated() }
    VelorPointingHand {}
    InstantTooltip {
        id: tooltip
        text: button.symbol === "xmark" ? L10n.format("取消") : L10n.format("确认")
    }
}
