import QtQuick
import Velor

// Over the main window while someone signed in has not answered; it closes only on an answer.
Sheet {
    id: sheet
    required property RootState rootState

    objectName: "consentSheet"
    sheetWidth: 560
    sheetHeight: 560
    visible: rootState.showsConsentSheet
    // The focus on the sheet itself: a screen reader hears its name, and the first Tab reaches
    // its first control.
    keyboard.initialFocus: consentView
    background: Rectangle { radius: 12; color: VelorPalette.macPageBackground; border.width: 1; border.color: VelorPalette.hairline }
    contentItem: Item {
        clip: true
        DataConsentView {
            id: consentView
            objectName: "consentView"
            anchors.fill: parent
            onAccept: sheet.rootState.acceptConsent()
            onDecline: sheet.rootState.declineConsent()
        }
    }
}
