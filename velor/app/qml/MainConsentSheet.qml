import QtQuick
import Velor

// Over the main window while someone signed in has not answered; it closes only on an answer.
MacSheet {
    id: sheet
    required property MacRootState rootState

    objectName: "consentSheet"
    sheetWidth: 560
    sheetHeight: 560
    visible: rootState.showsConsentSheet
    background: Rectangle { radius: 12; color: MacPalette.macPageBackground; border.width: 1; border.color: MacPalette.hairline }
    contentItem: Item {
        clip: true
        MacDataConsentView {
            anchors.fill: parent
            onAccept: sheet.rootState.acceptConsent()
            onDecline: sheet.rootState.declineConsent()
        }
    }
}
