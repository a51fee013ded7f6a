import QtQuick
import QtQuick.Layouts
import Velor

// The version footer over the bottom of the dashboard: a 32-px fade from the page colour (the
// content scrolls out under it, and it takes no clicks), then "Velor <version> (<build>)" and
// "检查更新" on the page colour, `inset` + 2 px in from the right end.
Item {
    id: footer
    objectName: "versionFooter"
    required property DashboardModel model
    property real inset: 0

    implicitHeight: fade.height + texts.implicitHeight + 16

    Rectangle {
        id: fade
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 32
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(VelorPalette.contentSurface.r, VelorPalette.contentSurface.g, VelorPalette.contentSurface.b, 0) }
            GradientStop { position: 1; color: VelorPalette.contentSurface }
        }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: fade.bottom
        anchors.bottom: parent.bottom
        color: VelorPalette.contentSurface
        // Clicks on the footer's own surface stay off the page beneath it.
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
    }
    ColumnLayout {
        id: texts
        anchors.right: parent.right
        anchors.rightMargin: footer.inset + 2
        anchors.top: fade.bottom
        anchors.topMargin: 2
        spacing: 4
        Text {
            objectName: "versionLine"
            Layout.alignment: Qt.AlignRight
            text: L10n.follow(footer.model.versionLine)
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: VelorPalette.secondaryText
        }
        PlainButton {
            objectName: "checkForUpdatesButton"
            Layout.alignment: Qt.AlignRight
            implicitWidth: checkText.implicitWidth
            implicitHeight: checkText.implicitHeight
            Accessible.name: checkText.text
            onClicked: footer.model.checkForUpdates()
            Text {
                id: checkText
                text: L10n.format("检查更新")
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: VelorPalette.primaryText
            }
            VelorPointingHand {}
        }
        // A download page that did not open: under the button, as wide as the footer allows.
        LinkFailureNotice {
            place: "updates"
            Layout.alignment: Qt.AlignRight
            Layout.maximumWidth: Math.max(footer.width - footer.inset - 4, 0)
            horizontalAlignment: TextEdit.AlignRight
        }
    }
}
