import QtQuick
import Velor

// The update offer over whatever the window shows.
MacUpdateDialogSheet {
    id: sheet
    required property MacRootState rootState

    objectName: "updateSheet"
    updater: rootState.updater
    visible: rootState.showsUpdateSheet
    onClosed: sheet.rootState.updateSheetDismissed()
}
