import QtQuick
import Velor

// The modal card over the whole window: a dimming layer that neither closes the card nor lets
// clicks through, and the card (sized from the window by MainWindowBridge.modalCardSize, with
// its shadow) with the page 44 px below its top (the settings page at the top) and a close button;
// the close button and Escape call `closeRequested`. While `open` the card holds the keyboard
// (ModalFocus): the focus comes into it, Tab goes round its page and its close button, no key
// reaches the page under it, and as it closes the focus goes back to the control that opened it.
Item {
    id: overlay
    objectName: "modalOverlay"
    property string item
    property QtObject rootState
    property bool open: false
    signal closeRequested()
    readonly property size cardSize: MainWindowBridge.modalCardSize(width, height)

    Rectangle {
        objectName: "modalDimming"
        anchors.fill: parent
        color: "black"
        opacity: VelorPalette.dark ? 0.52 : 0.28
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
            onWheel: wheel => wheel.accepted = true
        }
    }

    // The card's shadow: black at 0.18 (dark) or 0.16 (light), 16 px soft, 8 px down.
    SoftShadow {
        anchors.centerIn: card
        anchors.verticalCenterOffset: 8
        width: card.width + 2 * margin
        height: card.height + 2 * margin
        margin: 32
        radius: 18
        blurRadius: 16
        color: Qt.rgba(0, 0, 0, VelorPalette.dark ? 0.18 : 0.16)
        Accessible.ignored: true
    }

    Rectangle {
        id: card
        objectName: "modalCard"
        anchors.centerIn: parent
        width: overlay.cardSize.width
        height: overlay.cardSize.height
        radius: 18
        color: VelorPalette.contentSurface
        border.width: 1
        border.color: Qt.rgba(VelorPalette.hairline.r, VelorPalette.hairline.g, VelorPalette.hairline.b, 0.35)
        clip: true
        Accessible.role: Accessible.Dialog
        Accessible.name: L10n.format(MainWindowBridge.titleKey(overlay.item))

        FocusScope {
            id: cardKeys
            objectName: "modalCardKeys"
            anchors.fill: parent
            DestinationPage {
                id: destinationPage
                anchors.fill: parent
                // Inset enough that the page's corners stay inside the rounded card. The settings page
                // starts at the card's top edge and rounds its own top corners to match the card's.
                anchors.margins: 6
                anchors.topMargin: overlay.item === "settings" ? 0 : 44
                topCornerRadius: overlay.item === "settings" ? card.radius - anchors.leftMargin : 0
                item: overlay.item
                rootState: overlay.rootState
            }

            PlainButton {
                objectName: "modalCloseButton"
                Accessible.name: L10n.format("关闭")
                onClicked: overlay.closeRequested()
                width: 34
                height: 34
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.topMargin: 5
                anchors.rightMargin: 12
                VelorSymbol { anchors.centerIn: parent; symbol: "xmark"; size: 15; color: VelorPalette.secondaryText }
                VelorPointingHand {}
                InstantTooltip { text: L10n.format("关闭"); edge: "bottom" }
            }
        }
    }

    ModalFocus {
        scope: cardKeys
        active: overlay.open
        // A page that holds Escape (a shortcut capture) keeps it from closing the card.
        onEscapePressed: if (overlay.enabled && !(destinationPage.page && destinationPage.page.holdsEscape === true)) overlay.closeRequested()
    }
}
