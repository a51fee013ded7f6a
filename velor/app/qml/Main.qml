import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Velor

// The one main window ("main"). Its root shows the home view while someone is signed in and the
// welcome window otherwise; the consent, onboarding, sign-in and update sheets open over it.
Window {
    id: root
    required property MacRootState rootState

    objectName: "main"
    width: Math.max(minimumWidth, 1080)
    height: Math.max(minimumHeight, 720)
    // The welcome window is never laid out smaller than 980 × 680 (plus the content's margins).
    minimumWidth: Math.max(MacDesignBridge.mainWindowMinimumSize.width, rootState.signedIn ? 0 : 980 + 16)
    minimumHeight: Math.max(MacDesignBridge.mainWindowMinimumSize.height, rootState.signedIn ? 0 : 680 + 16)
    visible: true
    title: "Velor"
    color: MacPalette.windowBackground

    Component.onCompleted: rootState.rootAppeared()

    Loader {
        id: content
        anchors.fill: parent
        // A new welcome window, with fresh state, each time the root switches back to it.
        sourceComponent: rootState.signedIn ? home : welcome
        property int generation: rootState.welcomeGeneration
        onGenerationChanged: if (!rootState.signedIn) { active = false; active = true }
    }

    Component {
        id: welcome
        Item {
            Rectangle {
                anchors.fill: parent
                anchors.margins: 8
                radius: 12
                color: MacPalette.pageBackground
                border.color: MacPalette.contentBorder
                MacWelcomeView {
                    anchors.fill: parent
                    auth: root.rootState.authManager
                }
            }
        }
    }

    Component {
        id: home
        MacHomeView { rootState: root.rootState }
    }

    // Over the main window while someone signed in has not answered; it closes only on an answer.
    MacSheet {
        objectName: "consentSheet"
        sheetWidth: 560
        sheetHeight: 560
        visible: rootState.showsConsentSheet
        background: Rectangle { radius: 12; color: MacPalette.macPageBackground; border.width: 1; border.color: MacPalette.hairline }
        contentItem: Item {
            clip: true
            MacDataConsentView {
                anchors.fill: parent
                onAccept: root.rootState.acceptConsent()
                onDecline: root.rootState.declineConsent()
            }
        }
    }

    // The first run's tour, once consent is given; its end stores that onboarding is done.
    MacOnboardingSheet {
        objectName: "onboardingSheet"
        visible: rootState.showsOnboardingSheet
        session: rootState.voiceSession
        statsStore: rootState.statsStore
        onFinished: root.rootState.finishOnboarding()
    }

    // The dashboard's quick start: the same tour, which only closes at its end.
    MacOnboardingSheet {
        objectName: "tutorialSheet"
        visible: rootState.tutorialSheet ? rootState.tutorialSheet.presented : false
        session: rootState.voiceSession
        statsStore: rootState.statsStore
        onFinished: rootState.tutorialSheet.finish()
    }

    // Settings sync's question before a history retention adopted from another device deletes
    // entries here: asked over whatever the window shows.
    HistoryRetentionPrompter { objectName: "historyRetentionPrompter" }

    MacLoginSheet {
        id: loginSheet
        auth: root.rootState.authManager
        onClosed: root.rootState.loginSheetDismissed()
    }
    Connections {
        target: root.rootState
        function onChanged() {
            if (root.rootState.showsLoginSheet && !loginSheet.visible)
                loginSheet.open()
        }
    }

    MacUpdateDialogSheet {
        objectName: "updateSheet"
        updater: rootState.updater
        visible: rootState.showsUpdateSheet
        onClosed: rootState.updateSheetDismissed()
    }
}
