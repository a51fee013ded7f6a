import QtQuick
import Velor

// The onboarding tour in a sheet over the main window: a new tour, at its welcome step, each time
// the sheet opens. No click outside closes it; its own end does (`finished`), and Escape goes back
// a step (on the welcome page it skips, as "跳过" does).
Sheet {
    id: sheet
    property QtObject session
    property QtObject statsStore
    signal finished()

    sheetWidth: 620
    sheetHeight: 600
    background: Rectangle { radius: 12; color: VelorPalette.macPageBackground; border.width: 1; border.color: VelorPalette.hairline }
    contentItem: Item {
        clip: true
        Connections {
            target: sheet.keyboard
            function onEscapePressed() { if (tourLoader.item) tourLoader.item.stepBack() }
        }
        Loader {
            id: tourLoader
            anchors.fill: parent
            active: sheet.visible
            sourceComponent: OnboardingTour {
                objectName: "onboardingTour"
                session: sheet.session
                statsStore: sheet.statsStore
                keyboard: sheet.keyboard
                onFinished: sheet.finished()
            }
        }
    }
}
