import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Velor

// The one main window ("main"). Its root shows the home view while someone is signed in and the
// welcome window otherwise; the consent, onboarding, sign-in and update sheets open over it.
Window {
    id: root
    required property RootState rootState

    objectName: "main"
    width: Math.max(minimumWidth, 1080)
    height: Math.max(minimumHeight, 720)
    // The welcome window is never laid out smaller than 980 × 680 (plus the content's margins).
    minimumWidth: Math.max(DesignBridge.mainWindowMinimumSize.width, rootState.signedIn ? 0 : 980 + 16)
    minimumHeight: Math.max(DesignBridge.mainWindowMinimumSize.height, rootState.signedIn ? 0 : 680 + 16)
    visible: true
    title: "Velor"
    color: VelorPalette.windowBackground
    // The controls' standard tooltips follow the appearance too.
    palette.toolTipBase: VelorPalette.card
    palette.toolTipText: VelorPalette.primaryText

    Component.onCompleted: rootState.rootAppeared()

    // The page, loaded from its own file when it is shown: the page not shown (the home view and
    // all its pages while nobody is signed in) is neither compiled in nor kept.
    Loader {
        id: content
        anchors.fill: parent
        readonly property bool signedIn: root.rootState.signedIn
        function show() {
            setSource(signedIn ? "qrc:/Velor/window/qml/HomeView.qml" : "qrc:/Velor/app/qml/MainWelcomePage.qml",
                      { rootState: root.rootState })
        }
        onSignedInChanged: show()
        Component.onCompleted: show()
        // A new welcome window, with fresh state, each time the root switches back to it.
        property int generation: root.rootState.welcomeGeneration
        onGenerationChanged: if (!signedIn) { active = false; active = true }
    }

    // The sheets are made when they are to be shown and go when they close, each from its own
    // file: a window that shows none has neither loaded their types nor holds their items (nor
    // the fonts of their texts).
    Loader {
        anchors.fill: parent
        active: root.rootState.showsConsentSheet
        Component.onCompleted: setSource("qrc:/Velor/app/qml/MainConsentSheet.qml", { rootState: root.rootState })
    }

    Loader {
        anchors.fill: parent
        active: root.rootState.showsOnboardingSheet
        Component.onCompleted: setSource("qrc:/Velor/app/qml/MainOnboardingSheet.qml",
                                         { rootState: root.rootState, tutorial: false })
    }

    Loader {
        anchors.fill: parent
        readonly property QtObject tutorial: root.rootState.tutorialSheet
        active: tutorial !== null && tutorial.presented
        Component.onCompleted: setSource("qrc:/Velor/app/qml/MainOnboardingSheet.qml",
                                         { rootState: root.rootState, tutorial: true })
    }

    // Settings sync's question before a history retention adopted from another device deletes
    // entries here: asked over whatever the window shows.
    HistoryRetentionPrompter { objectName: "historyRetentionPrompter" }

    Loader {
        active: root.rootState.showsLoginSheet
        Component.onCompleted: setSource("qrc:/Velor/app/qml/MainLoginSheet.qml", { rootState: root.rootState })
    }

    Loader {
        active: InsightsSharePresenter.current !== null
        source: "qrc:/Velor/window/qml/InsightsShareSheetView.qml"
    }

    Loader {
        active: root.rootState.showsUpdateSheet
        Component.onCompleted: setSource("qrc:/Velor/app/qml/MainUpdateSheet.qml", { rootState: root.rootState })
    }
}
