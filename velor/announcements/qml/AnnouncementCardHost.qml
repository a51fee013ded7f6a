import QtQuick
import Velor

// Over the whole main window while the centre presents an announcement: a scrim that swallows
// every click (it never closes the card) and the card, scaling from 0.985 with a fade in 0.16 s.
// A card is built afresh for each presented announcement. While it is presented the card holds
// the keyboard (ModalFocus): no key reaches the window under it, and the focus goes back where it
// was as it ends.
FocusScope {
    id: host
    objectName: "announcementHost"
    property QtObject center
    property QtObject router
    readonly property string presentedKey: center ? (center.presentedKey || "") : ""
    readonly property bool shown: presentedKey.length > 0
    // What stays on screen while the card fades out.
    property var shownItem: ({})
    property string shownKey: ""
    onPresentedKeyChanged: follow()
    Component.onCompleted: follow()
    function follow() {
        if (presentedKey.length > 0) {
            shownKey = presentedKey
            shownItem = center.presentedItem
        }
    }
    Connections {
        target: host.center
        function onChanged() { if (host.presentedKey.length > 0) host.shownItem = host.center.presentedItem }
    }

    visible: opacity > 0
    opacity: shown ? 1 : 0
    ModalFocus { scope: host; active: host.shown }
    Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }

    Rectangle {
        objectName: "announcementScrim"
        anchors.fill: parent
        color: "black"
        opacity: VelorPalette.dark ? 0.52 : 0.28
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true }
    }
    Repeater {
        model: host.shownKey.length > 0 ? [host.shownKey] : []
        delegate: AnnouncementCard {
            required property string modelData
            anchors.centerIn: parent
            item: host.shownItem
            center: host.center
            router: host.router
            enabled: host.shown
            scale: host.shown ? 1 : 0.985
            Behavior on scale { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
        }
    }
}
