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

    Popup {
        objectName: "consentSheet"
        modal: true
        visible: rootState.showsConsentSheet
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        padding: 24
        background: MacCardBackground { cornerRadius: 14 }
        Column {
            spacing: 16
            Text {
                text: L10n.format("使用 Velor 需要你同意数据条款")
                textFormat: Text.PlainText
                font.pixelSize: 15
                color: MacPalette.primaryText
            }
            Row {
                spacing: 8
                MacCapsuleButton { text: L10n.format("不同意"); onClicked: rootState.declineConsent() }
                MacCapsuleButton { text: L10n.format("同意"); primary: true; onClicked: rootState.acceptConsent() }
            }
        }
    }

    Popup {
        objectName: "onboardingSheet"
        modal: true
        visible: rootState.showsOnboardingSheet
        closePolicy: Popup.NoAutoClose
        anchors.centerIn: parent
        padding: 24
        background: MacCardBackground { cornerRadius: 14 }
        MacCapsuleButton { text: L10n.format("完成"); primary: true; onClicked: rootState.finishOnboarding() }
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

    MacInsightsShareSheetView {}

    MacUpdateDialogSheet {
        objectName: "updateSheet"
        updater: rootState.updater
        visible: rootState.showsUpdateSheet
        onClosed: rootState.updateSheetDismissed()
    }
}
