import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velor

// The shortcuts card of the rail: the header with the button that opens the settings page, then
// one row per listed action with its binding as keycaps on one line.
// The keycaps of a binding are one element for assistive technology, named by the binding.
Item {
    id: card
    objectName: "shortcutsCard"
    required property DashboardModel model

    implicitHeight: stack.implicitHeight + 32
    implicitWidth: stack.implicitWidth + 32

    CardBackground { anchors.fill: parent; cornerRadius: 18 }

    ColumnLayout {
        id: stack
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            DashboardCardLabel { text: L10n.format("快捷键"); symbol: "keyboard" }
            Item { Layout.fillWidth: true }
            PlainButton {
                id: settingsButton
                objectName: "shortcutSettingsButton"
                implicitWidth: 24
                implicitHeight: 24
                Accessible.name: L10n.format("更改快捷键")
                onClicked: card.model.openShortcutSettings()
                VelorSymbol {
                    anchors.centerIn: parent
                    symbol: "slider.horizontal.3"
                    size: 13
                    color: VelorPalette.secondaryText
                }
                HoverHandler { id: settingsHover }
                ToolTip.visible: settingsHover.hovered
                ToolTip.delay: 1000
                ToolTip.text: L10n.format("更改快捷键")
                VelorPointingHand {}
            }
        }

        Repeater {
            model: L10n.follow(card.model.shortcutRows)
            delegate: ColumnLayout {
                id: row
                required property var modelData
                objectName: "shortcutRow_" + modelData.action
                Layout.fillWidth: true
                spacing: 6
                Text {
                    objectName: "shortcutTitle"
                    text: row.modelData.title
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: VelorPalette.secondaryText
                }
                // One binding, one line: a binding wider than the rail is drawn smaller to fit,
                // so its keys never read as two bindings (as in the settings' shortcut field).
                Item {
                    id: keysLine
                    readonly property real fit: Math.min(1, width / Math.max(1, keys.implicitWidth))
                    visible: row.modelData.keycaps.length > 0
                    Layout.fillWidth: true
                    implicitHeight: Math.ceil(keys.height * fit)
                    DashboardKeycapsLayout {
                        id: keys
                        objectName: "keycaps"
                        width: implicitWidth
                        scale: keysLine.fit
                        transformOrigin: Item.TopLeft
                        spacing: 6
                        Accessible.role: Accessible.StaticText
                        Accessible.name: row.modelData.keysName
                        Repeater {
                            model: row.modelData.keycaps
                            delegate: Rectangle {
                                required property string modelData
                                objectName: "keycap"
                                implicitWidth: keycapText.implicitWidth + 14
                                implicitHeight: 24
                                radius: 7
                                color: VelorPalette.quietFill
                                Text {
                                    id: keycapText
                                    anchors.centerIn: parent
                                    // As the binding names it, not a text of the tables.
                                    text: parent.modelData
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: VelorPalette.primaryText
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
