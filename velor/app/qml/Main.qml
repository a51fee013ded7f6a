import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Velor

// The one main window ("main"). Its root shows the home view while someone is signed in and the
// welcome window otherwise; the consent, onboarding and update sheets open over it. The pages
// themselves come with the main window shell, the sign-in and the onboarding.
Window {
    id: root
    required property MacRootState rootState

    objectName: "main"
    width: Math.max(minimumWidth, 1080)
    height: Math.max(minimumHeight, 720)
    minimumWidth: MacDesignBridge.mainWindowMinimumSize.width
    minimumHeight: MacDesignBridge.mainWindowMinimumSize.height
    visible: true
    title: "Velor"
    color: MacPalette.windowBackground

    Component.onCompleted: rootState.rootAppeared()

    Rectangle {
        id: content
        anchors.fill: parent
        anchors.margins: 8
        radius: 12
        color: MacPalette.pageBackground
        border.color: MacPalette.contentBorder

        Loader {
            anchors.fill: parent
            // A new welcome window, with fresh state, each time the root switches back to it.
            sourceComponent: rootState.signedIn ? home : welcome
            property int generation: rootState.welcomeGeneration
            onGenerationChanged: if (!rootState.signedIn) { active = false; active = true }
        }
    }

    Component {
        id: welcome
        Column {
            objectName: "welcome"
            anchors.centerIn: parent
            spacing: 16
            MacTemplateImage {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "wordmark"
                size: Qt.size(160, 48)
            }
            MacSloganText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.format("说出来，就写好了")
                size: 30
            }
        }
    }

    Component {
        id: home
        Item { objectName: "home" }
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

    Popup {
        objectName: "updateSheet"
        modal: true
        visible: rootState.showsUpdateSheet
        anchors.centerIn: parent
        padding: 24
        background: MacCardBackground { cornerRadius: 14 }
        onClosed: rootState.updateSheetDismissed()
    }
}
