import QtQuick
import QtQuick.Controls
import Velor

// Shows settings sync's history-retention question over the window it is placed in. The main
// window holds one: `HistoryRetentionPrompter {}`.
Item {
    id: prompter

    // The coordinator whose questions are shown (the application's own by default).
    property QtObject coordinator: SettingsSyncCoordinator
    // The dialog on screen, if any.
    property HistoryRetentionDialog currentDialog: null

    anchors.fill: parent

    Component {
        id: dialogComponent
        HistoryRetentionDialog {
            onClosed: {
                if (prompter.currentDialog === this)
                    prompter.currentDialog = null
                destroy()
            }
        }
    }

    Connections {
        target: prompter.coordinator
        function onHistoryRetentionConfirmationRequested(request) {
            const parentItem = prompter.Overlay.overlay ? prompter.Overlay.overlay : prompter
            prompter.currentDialog = dialogComponent.createObject(parentItem, { request: request })
            prompter.currentDialog.open()
        }
    }
}
