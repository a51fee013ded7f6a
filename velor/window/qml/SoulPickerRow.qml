import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velor

// One soul of the picker: icon, name (a built-in soul's name through the string tables), and a
// spinner while it is saved or a checkmark while it is active; filled while active or hovered.
PlainButton {
    id: row
    property var soul: ({})
    property bool isActive: false
    property bool isSaving: false
    readonly property bool isHovering: hover.hovered
    signal chosen()

    objectName: "soulRow_" + (soul.id ?? "")
    implicitHeight: Math.max(38, content.implicitHeight + 14)
    ringRadius: 9
    Accessible.name: row.soul.isPreset ? L10n.format(row.soul.displayName ?? "") : (row.soul.displayName ?? "")
    Accessible.selectable: true
    Accessible.selected: row.isActive
    onClicked: row.chosen()

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: row.isActive || row.isHovering ? VelorPalette.quietFill : "transparent"
    }
    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        spacing: 10
        SoulIconView {
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            scale: 0.82
            soul: row.soul
        }
        Text {
            Layout.fillWidth: true
            text: row.soul.isPreset ? L10n.format(row.soul.displayName ?? "") : (row.soul.displayName ?? "")
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.calloutSize
            font.weight: Font.Medium
            elide: Text.ElideRight
            maximumLineCount: 1
            color: VelorPalette.primaryText
        }
        BusyIndicator {
            objectName: "savingSpinner"
            visible: row.isSaving
            running: visible
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
        }
        VelorSymbol {
            objectName: "activeMark"
            visible: !row.isSaving && row.isActive
            symbol: "checkmark"
            size: 13
            color: VelorPalette.primaryText
        }
    }
    HoverHandler { id: hover }
    VelorPointingHand {}
}
