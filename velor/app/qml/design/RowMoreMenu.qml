import QtQuick
import QtQuick.Controls.Basic
import Velor

// The "more" button at the end of a row: the ellipsis on a row action face, in the secondary
// colour, at its natural size, with the tooltip and accessible name "更多" (not while its menu is
// open, which it would peek out behind). Its children are the menu's entries (VelorMenuItem,
// DeleteMenuItem …); the row's RowContextMenu opens the same menu under the pointer.
PlainButton {
    id: button
    default property alias entries: menu.contentData
    readonly property alias menu: menu
    // The row's entry, which a screen reader hears after the button's name: the rows' "更多"
    // buttons are told apart.
    property string entryName

    // Opens the menu at (x, y) of `item` (a right click's place).
    function popupAt(item, x, y) {
        menu.popup(item, x, y)
    }

    implicitWidth: 28
    implicitHeight: 28
    ringRadius: height / 2 + 2
    Accessible.name: L10n.format("更多")
    Accessible.description: entryName
    contentItem: RowActionIcon { symbol: "ellipsis"; symbolColor: VelorPalette.secondaryText }
    background: null
    onClicked: menu.opened ? menu.close() : menu.popupBelow(button)

    VelorPointingHand {}
    InstantTooltip { objectName: "moreTooltip"; text: L10n.format("更多"); edge: "bottom"; suppressed: menu.visible }

    VelorMenu { id: menu }
}
