import QtQuick
import Velor

// The update offer over whatever the window shows.
UpdateDialogSheet {
    id: sheet
    required property RootState rootState

    objectName: "updateSheet"
    updater: rootState.updater
    visible: rootState.showsUpdateSheet
    onClosed: sheet.rootState.updateSheetDismissed()
}
