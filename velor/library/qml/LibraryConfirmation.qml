import QtQuick
import Velor

// The library's question before a deletion: its title always shown, an optional message, then
// "取消" and "删除" (destructive). Escape and "取消" cancel. Shown while `shown` is true.
ConfirmationDialog {
    id: confirmation
    property bool shown: false
    signal confirmed()
    signal cancelled()

    confirmTitle: qsTr("删除")
    destructive: true
    width: 360
    visible: shown
    onAccepted: confirmed()
    onRejected: cancelled()
}
