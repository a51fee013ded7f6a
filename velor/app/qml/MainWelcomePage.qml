import QtQuick
import Velor

// The main window's page while nobody is signed in: the welcome view on the window's page.
Item {
    id: page
    required property QtObject rootState

    Rectangle {
        anchors.fill: parent
        anchors.margins: 8
        radius: 12
        color: VelorPalette.pageBackground
        border.color: VelorPalette.contentBorder
        WelcomeView {
            anchors.fill: parent
            auth: page.rootState ? page.rootState.authManager : null
        }
    }
}
