import QtQuick
import QtQuick.Window
import Velor

// Why this start of Velor ended, where the desktop has no notification service to say it: the
// title, the reason in words and OK, in the middle of the screen. OK holds the keyboard's focus
// from the start, so Return, Enter or Space close the window, and Escape does anywhere in it, as
// the window manager's close button does. A screen reader finds an alert named for the title,
// with the reason as its description.
Window {
    id: window
    required property string heading
    required property string reason

    title: heading
    flags: Qt.Dialog
    width: 420
    height: Math.ceil(content.implicitHeight)
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    x: Screen.virtualX + Math.round((Screen.width - width) / 2)
    y: Screen.virtualY + Math.round((Screen.height - height) / 2)
    color: VelorPalette.pageBackground

    Column {
        id: content
        objectName: "refusedStartContent"
        width: window.width
        padding: 20
        spacing: 8
        Accessible.role: Accessible.AlertMessage
        Accessible.name: window.heading
        Accessible.description: window.reason
        Keys.onEscapePressed: window.close()

        Text {
            objectName: "refusedStartTitle"
            width: content.width - content.leftPadding - content.rightPadding
            text: window.heading
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: VelorPalette.headlineSize
            font.weight: Font.DemiBold
            color: VelorPalette.primaryText
        }
        Text {
            objectName: "refusedStartReason"
            width: content.width - content.leftPadding - content.rightPadding
            // A folder's path breaks where it must.
            text: window.reason
            textFormat: Text.PlainText
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            font.pixelSize: VelorPalette.calloutSize
            lineHeight: 1.15
            color: VelorPalette.secondaryText
        }
        Item {
            width: content.width - content.leftPadding - content.rightPadding
            height: okButton.height + 12
            CapsuleButton {
                id: okButton
                objectName: "okButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                width: Math.max(implicitWidth, 88)
                primary: true
                text: L10n.format("好")
                focus: true
                Accessible.name: text
                onClicked: window.close()
                // Its only control: the ring shows from the start, where Return goes.
                ringShown: activeFocus
            }
        }
    }
}
