import QtQuick
import Velor

// The first run's tour, whose end stores that onboarding is done, or the same tour as the
// dashboard's quick start (`tutorial`), which only closes at its end.
OnboardingSheet {
    id: sheet
    required property RootState rootState
    required property bool tutorial

    objectName: tutorial ? "tutorialSheet" : "onboardingSheet"
    visible: tutorial || rootState.showsOnboardingSheet
    session: rootState.voiceSession
    statsStore: rootState.statsStore
    onFinished: {
        if (sheet.tutorial)
            sheet.rootState.tutorialSheet.finish()
        else
            sheet.rootState.finishOnboarding()
    }
}
