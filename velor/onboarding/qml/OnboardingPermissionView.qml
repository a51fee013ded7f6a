import QtQuick
import Velor

// The tour's permission page: microphone and accessibility with their live state (read when the
// page is built and every 1.2 s after), a request button for each one missing, and a continue
// button that reads "下一步" once both are granted and "先跳过" before; both continue.
Item {
    id: page
    signal ready()

    OnboardingPermissionModel { id: permissions; objectName: "permissionModel" }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -(continueButton.height + 24) / 2
        width: Math.min(page.width - 56, 460)
        spacing: 20
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.format("先开两个权限")
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.bold: true
            color: VelorPalette.primaryText
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 440)
            text: L10n.format("Velor 需要麦克风来听你说话，需要「辅助功能」把文字插到你光标处。")
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: VelorPalette.secondaryText
        }
        Column {
            width: parent.width
            spacing: 12
            OnboardingPermissionRow {
                objectName: "microphoneRow"
                width: parent.width
                icon: "mic.fill"
                title: L10n.format("麦克风")
                requestTitle: L10n.format("允许麦克风")
                granted: permissions.micGranted
                onRequest: permissions.requestMicrophone()
            }
            OnboardingPermissionRow {
                objectName: "accessibilityRow"
                width: parent.width
                icon: "accessibility"
                title: L10n.format("辅助功能")
                requestTitle: L10n.format("打开设置授权")
                granted: permissions.axGranted
                onRequest: permissions.requestAccessibility()
            }
        }
    }

    OnboardingButton {
        id: continueButton
        objectName: "continueButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        prominent: permissions.bothGranted
        text: permissions.bothGranted ? L10n.format("下一步") : L10n.format("先跳过")
        onClicked: page.ready()
    }
}
