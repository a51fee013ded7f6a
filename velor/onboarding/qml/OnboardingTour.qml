import QtQuick
import QtQuick.Controls.Basic as T
import Velor

// The onboarding tour, 620 × 600: the progress marks (and "跳过" on the welcome page) above the
// current step's page. The tour starts at the welcome step each time it is made, owns the step and
// builds each page afresh when it arrives at it; `finished` is its end (skip or the closing
// page's start button). Each page's `defaultFocus` takes the keyboard's focus as it comes, through
// `keyboard`, the sheet's hold on it; Escape (`stepBack()`) goes back a step, and on the welcome
// page skips as "跳过" does. A screen reader meets the tour as a dialog.
Rectangle {
    id: tour
    property QtObject session
    property QtObject statsStore
    property ModalFocus keyboard: null
    signal finished()

    Accessible.role: Accessible.Dialog
    Accessible.name: L10n.format("快速上手")

    function stepBack() {
        if (flow.step === 0)
            tour.finished()
        else
            flow.back()
    }
    function focusPage() {
        const target = page.item ? page.item.defaultFocus : null
        if (!target)
            return
        if (tour.keyboard)
            tour.keyboard.focusItem(target)
        else
            target.forceActiveFocus()
    }

    readonly property OnboardingModel model: flow
    width: 620
    height: 600
    color: VelorPalette.macPageBackground

    OnboardingModel { id: flow; objectName: "onboardingModel"; statsStore: tour.statsStore }

    Item {
        id: header
        width: parent.width
        height: 14 + 28 + 14
        Row {
            objectName: "progressMarks"
            x: 22
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Repeater {
                model: flow.progressSteps
                Rectangle {
                    objectName: "progressMark"
                    required property int modelData
                    readonly property bool current: modelData === flow.step
                    width: current ? 20 : 7
                    height: 7
                    radius: 3.5
                    color: modelData <= flow.step ? VelorPalette.accent : VelorPalette.macSubtleFill
                    Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                    Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                }
            }
        }
        PlainButton {
            id: skipTour
            objectName: "skipTourButton"
            text: L10n.format("跳过")
            visible: flow.step === 0
            anchors.right: parent.right
            anchors.rightMargin: 22
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: skipText.implicitWidth + 8
            implicitHeight: 24
            background: null
            contentItem: Text {
                id: skipText
                text: skipTour.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: VelorPalette.calloutSize
                color: VelorPalette.secondaryText
            }
            onClicked: tour.finished()
            VelorPointingHand {}
        }
    }
    Rectangle { id: divider; y: header.height; width: parent.width; height: 1; color: VelorPalette.macHairline }

    Component { id: welcomePage; OnboardingWelcomeView { onStart: flow.show(1) } }
    Component { id: permissionsPage; OnboardingPermissionView { onReady: flow.show(2) } }
    Component {
        id: practicePage
        PracticeStepView {
            id: practiceView
            step: page.builtStep
            session: tour.session
            // From the step this page was built for: a late click of a page already left does nothing.
            onContinueTour: flow.advance(practiceView.model.step)
            onSkip: flow.advance(practiceView.model.step)
        }
    }
    Component { id: introPage; IntroVoiceAgentView { onNext: flow.show(8) } }
    Component { id: finishPage; OnboardingFinishView { shown: flow.finishVisibility(); onStart: tour.finished() } }

    Loader {
        id: page
        objectName: "tourPage"
        y: divider.y + 1
        width: parent.width
        height: parent.height - y
        property int builtStep: 0
        function componentFor(step) {
            switch (step) {
            case 0: return welcomePage
            case 1: return permissionsPage
            case 7: return introPage
            case 8: return finishPage
            default: return practicePage
            }
        }
        // A new page, with fresh state, for every arrival at a step.
        Connections {
            target: flow
            function onStepChanged() {
                page.sourceComponent = undefined
                page.builtStep = flow.step
                page.sourceComponent = page.componentFor(flow.step)
            }
        }
        Component.onCompleted: { builtStep = flow.step; sourceComponent = componentFor(flow.step) }
        // On the next turn: the page is then in its window and laid out.
        onLoaded: Qt.callLater(tour.focusPage)
    }
}
