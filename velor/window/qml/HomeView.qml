import QtQuick
import Velor

// The main window's root while someone is signed in: the sidebar beside the content card of the
// router's primary page (z 1 for the sidebar), the modal card of `modalItem` above it (z 10,
// scaling from 0.985 with a fade in 0.16 s; inert while an announcement is presented) and the
// announcement layer on top (z 20). Page switches are not animated.
Item {
    id: home
    objectName: "home"
    required property QtObject rootState
    readonly property QtObject router: rootState ? rootState.router : null
    readonly property QtObject announcements: rootState ? rootState.announcements : null
    readonly property string selection: router ? router.selection : "home"
    readonly property string modalItem: router ? router.modalItem : ""
    readonly property bool announcementPresented: announcements ? announcements.presented : false
    // The modal page kept while its card fades out.
    property string shownModal: ""
    onModalItemChanged: if (modalItem.length > 0) shownModal = modalItem

    // A page chosen with the keyboard changes nothing where the focus is (the sidebar's row): a
    // screen reader is told which page came.
    onSelectionChanged: pageAnnouncer.announce(L10n.format(MainWindowBridge.titleKey(selection)))
    Announcer { id: pageAnnouncer; objectName: "pageAnnouncer" }

    Component.onCompleted: { if (rootState) rootState.homeViewAppeared(); shownModal = modalItem }
    Component.onDestruction: if (rootState) rootState.homeViewDisappeared()

    SidebarView {
        id: sidebar
        z: 1
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        router: home.router
        rootState: home.rootState
    }

    // The content card.
    Item {
        id: contentArea
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: sidebar.right
        anchors.right: parent.right
        Rectangle {
            objectName: "contentSurface"
            // One container named after the page it shows.
            Accessible.role: Accessible.Pane
            Accessible.name: L10n.format(MainWindowBridge.titleKey(home.selection))
            anchors.fill: parent
            anchors.topMargin: 8
            anchors.rightMargin: 8
            anchors.bottomMargin: 8
            radius: 14
            color: VelorPalette.contentSurface
            border.width: 1
            border.color: VelorPalette.contentBorder
            clip: true
            DestinationPage {
                objectName: "contentPage"
                anchors.fill: parent
                // Inset enough that the page's corners stay inside the rounded card.
                anchors.margins: 5
                item: home.selection
                rootState: home.rootState
            }
        }
    }

    SecondaryModalOverlay {
        id: modal
        z: 10
        anchors.fill: parent
        item: home.shownModal
        rootState: home.rootState
        enabled: home.modalItem.length > 0 && !home.announcementPresented
        visible: opacity > 0
        opacity: home.modalItem.length > 0 ? 1 : 0
        scale: home.modalItem.length > 0 ? 1 : 0.985
        Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
        Behavior on scale { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
        open: home.modalItem.length > 0
        onCloseRequested: if (home.router) home.router.closeModal()
    }

    AnnouncementCardHost {
        z: 20
        anchors.fill: parent
        center: home.announcements
        router: home.router
    }
}
