import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velor

// The shortcuts card of the rail: the header with the button that opens the settings page, then
// one row per listed action with its binding as keycaps, wrapping onto further rows 6 px apart.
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
                DashboardKeycapsLayout {
                    objectName: "keycaps"
                    visible: row.modelData.keycaps.length > 0
                    Layout.fillWidth: true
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
