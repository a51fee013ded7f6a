import QtQuick
import Velor

// The sign-in sheet over the home view, open from the moment it is made.
LoginSheet {
    id: sheet
    required property RootState rootState

    auth: rootState.authManager
    Component.onCompleted: open()
    onClosed: sheet.rootState.loginSheetDismissed()
}
