import QtQuick
import QtQuick.Controls.Basic as T
import Velor

// A bordered button of the insights sheet whose label can turn into one of its two statuses for
// a moment. All three labels are laid over one another, so the button keeps its widest width.
PlainButton {
    id: control
    property string symbol
    // The two statuses this button owns: [{ name, text, symbol }, …].
    property var statuses: []
    // The status now shown: one of the names of `statuses`, or "" for the normal label.
    property string visibleStatus: ""
    // The symbol alone, for a row too narrow for every title (the title stays its name).
    property bool compact: false
    // The width with the whole title, whether or not it is compact now.
    readonly property real fullWidth: labels.fullWidth + 16

    implicitHeight: 28
    implicitWidth: labels.implicitWidth + 16
    Accessible.name: text
    hoverEnabled: true

    background: Rectangle {
        radius: 6
        color: control.pressed ? VelorPalette.hoverFill : VelorPalette.card
        border.width: 1
        border.color: VelorPalette.macCardBorder
    }
    contentItem: Item {
        id: labels
        readonly property real fullWidth: Math.max(normal.fullWidth, first.implicitWidth, second.implicitWidth)
        implicitWidth: Math.max(normal.implicitWidth, first.implicitWidth, second.implicitWidth)
        implicitHeight: normal.implicitHeight
        InsightsShareButtonLabel {
            id: normal
            objectName: "normalLabel"
            anchors.centerIn: parent
            text: control.text
            symbol: control.symbol
            compact: control.compact
            shown: control.visibleStatus === ""
        }
        InsightsShareButtonLabel {
            id: first
            objectName: "status_" + (control.statuses[0] ? control.statuses[0].name : "")
            anchors.centerIn: parent
            text: control.statuses[0] ? control.statuses[0].text : ""
            symbol: control.statuses[0] ? control.statuses[0].symbol : ""
            shown: control.statuses[0] !== undefined && control.visibleStatus === control.statuses[0].name
        }
        InsightsShareButtonLabel {
            id: second
            objectName: "status_" + (control.statuses[1] ? control.statuses[1].name : "")
            anchors.centerIn: parent
            text: control.statuses[1] ? control.statuses[1].text : ""
            symbol: control.statuses[1] ? control.statuses[1].symbol : ""
            shown: control.statuses[1] !== undefined && control.visibleStatus === control.statuses[1].name
        }
    }
    VelorPointingHand {}
    InstantTooltip { text: control.compact ? control.text : ""; edge: "top" }
}
