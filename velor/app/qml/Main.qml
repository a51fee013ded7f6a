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

    // The page, loaded from its own file when it is shown: the page not shown (the home view and
    // all its pages while nobody is signed in) is neither compiled in nor kept.
    Loader {
        id: content
        anchors.fill: parent
        readonly property bool signedIn: root.rootState.signedIn
        function show() {
            setSource(signedIn ? "qrc:/Velor/window/qml/MacHomeView.qml" : "qrc:/Velor/app/qml/MainWelcomePage.qml",
                      { rootState: root.rootState })
        }
        onSignedInChanged: show()
        Component.onCompleted: show()
        // A new welcome window, with fresh state, each time the root switches back to it.
        property int generation: root.rootState.welcomeGeneration
        onGenerationChanged: if (!signedIn) { active = false; active = true }
    }

    // The sheets are made when they are to be shown and go when they close: a window that shows
    // none holds none of their items (nor the fonts of their texts).
    Loader {
        anchors.fill: parent
        active: root.rootState.showsConsentSheet
        // Over the main window while someone signed in has not answered; it closes only on an answer.
        sourceComponent: MacSheet {
            objectName: "consentSheet"
            sheetWidth: 560
            sheetHeight: 560
            visible: root.rootState.showsConsentSheet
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
    }

    // The first run's tour, once consent is given; its end stores that onboarding is done.
    Loader {
        anchors.fill: parent
        active: root.rootState.showsOnboardingSheet
        sourceComponent: MacOnboardingSheet {
            objectName: "onboardingSheet"
            visible: root.rootState.showsOnboardingSheet
            session: root.rootState.voiceSession
            statsStore: root.rootState.statsStore
            onFinished: root.rootState.finishOnboarding()
        }
    }

    // The dashboard's quick start: the same tour, which only closes at its end.
    Loader {
        anchors.fill: parent
        readonly property QtObject tutorial: root.rootState.tutorialSheet
        active: tutorial !== null && tutorial.presented
        sourceComponent: MacOnboardingSheet {
            objectName: "tutorialSheet"
            visible: true
            session: root.rootState.voiceSession
            statsStore: root.rootState.statsStore
            onFinished: root.rootState.tutorialSheet.finish()
        }
    }

    // Settings sync's question before a history retention adopted from another device deletes
    // entries here: asked over whatever the window shows.
    HistoryRetentionPrompter { objectName: "historyRetentionPrompter" }

    Loader {
        active: root.rootState.showsLoginSheet
        sourceComponent: MacLoginSheet {
            auth: root.rootState.authManager
            Component.onCompleted: open()
            onClosed: root.rootState.loginSheetDismissed()
        }
    }

    Loader {
        active: MacInsightsSharePresenter.current !== null
        sourceComponent: MacInsightsShareSheetView {}
    }

    Loader {
        active: root.rootState.showsUpdateSheet
        sourceComponent: MacUpdateDialogSheet {
            objectName: "updateSheet"
            updater: root.rootState.updater
            visible: root.rootState.showsUpdateSheet
            onClosed: root.rootState.updateSheetDismissed()
        }
    }
}
