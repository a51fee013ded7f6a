import QtQuick
import QtQuick.Controls.Basic
import Velor

// The "more" button at the end of a row: the ellipsis on a row action face, in the secondary
// colour, at its natural size, with the tooltip and accessible name "更多". Its children are the
// menu's entries (MacMenuItem, MacDeleteMenuItem …).
AbstractButton {
    id: button
    default property alias entries: menu.contentData
    readonly property alias menu: menu

    implicitWidth: 28
    implicitHeight: 28
    hoverEnabled: true
    Accessible.name: L10n.format("更多")
    contentItem: MacRowActionIcon { symbol: "ellipsis"; symbolColor: MacPalette.secondaryText }
    background: null
    onClicked: menu.opened ? menu.close() : menu.popup(button, 0, button.height + 4)

    MacPointingHand {}
    MacInstantTooltip { text: L10n.format("更多"); edge: "bottom" }

    Menu {
        id: menu
        padding: 4
        background: Rectangle {
            implicitWidth: 180
            radius: 8
            color: MacPalette.card
            border.color: MacPalette.hairline
        }
    }
}
