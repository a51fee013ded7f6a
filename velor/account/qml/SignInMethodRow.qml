import QtQuick
import QtQuick.Controls.Basic as T
import Velor

// One sign-in method: a full-width capsule 48 high with the method's icon and label. Every row
// reserves the widest of `allLabels`, so the icons of all rows line up in one column.
PlainButton {
    id: control
    property string method
    property bool filled: method === "apple"
    property var allLabels: []

    implicitHeight: 48
    hoverEnabled: true
    ringRadius: height / 2 + 2

    background: Rectangle {
        radius: height / 2
        color: control.filled ? VelorPalette.ink : VelorPalette.subtleFill
        border.width: control.filled ? 0 : 1
        border.color: VelorPalette.hairline
        opacity: control.enabled ? (control.pressed ? 0.8 : 1) : 0.5
    }

    contentItem: Item {
        id: face
        implicitHeight: 48
        readonly property color tint: control.filled ? VelorPalette.onPrimary : VelorPalette.primaryText
        Item {
            id: group
            anchors.centerIn: parent
            height: parent.height
            width: Math.max(180, 22 + 10 + Math.max(widest.width, label.implicitWidth))
            Item {
                id: iconColumn
                width: 22
                height: parent.height
                VelorSymbol {
                    anchors.centerIn: parent
                    visible: control.method === "apple"
                    symbol: "apple.logo"
                    size: 19
                    color: face.tint
                }
                VelorSymbol {
                    anchors.centerIn: parent
                    visible: control.method === "phone"
                    symbol: "phone.fill"
                    size: 15
                    color: face.tint
                }
                VelorSymbol {
                    anchors.centerIn: parent
                    visible: control.method === "email"
                    symbol: "envelope.fill"
                    size: 15
                    color: face.tint
                }
                Image {
                    anchors.centerIn: parent
                    visible: control.method === "google"
                    source: DesignBridge.artworkSource("GoogleG.svg")
                    width: 16
                    height: 16
                    sourceSize: Qt.size(32, 32)
                    Accessible.ignored: true
                }
            }
            // Every offered label, laid out but not shown.
            Item {
                id: widest
                x: 32
                opacity: 0
                Accessible.ignored: true
                width: Math.max(0, childrenRect.width)
                Repeater {
                    model: control.allLabels
                    Text {
                        required property string modelData
                        Accessible.ignored: true
                        text: modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                }
            }
            Text {
                id: label
                x: 32
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                maximumLineCount: 1
                color: face.tint
            }
        }
    }
    VelorPointingHand {}
}
