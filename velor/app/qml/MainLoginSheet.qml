import QtQuick
import Velor

// The sign-in sheet over the home view, open from the moment it is made.
MacLoginSheet {
    id: sheet
    required property MacRootState rootState

    auth: rootState.authManager
    Component.onCompleted: open()
    onClosed: sheet.rootState.loginSheetDismissed()
}
