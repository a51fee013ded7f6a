import QtQuick
import Velor

// The tour's permission page, as this desktop has it: a microphone the sound server offers and
// the desktop's accessibility layer (AT-SPI), each with its state (read when the page is built and
// every 1.2 s after) and, for the layer while it is off, a button that switches it on. Where
// nothing is missing the page says so and its continue button reads "下一步"; before, "先跳过".
// Both continue.
Item {
    id: page
    signal ready()
    readonly property Item defaultFocus: continueButton

    OnboardingPermissionModel { id: permissions; objectName: "permissionModel" }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -(continueButton.height + 24) / 2
        width: Math.min(page.width - 56, 460)
        spacing: 20
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.format("先确认两项准备")
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.bold: true
            color: VelorPalette.primaryText
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 440)
            text: L10n.format("Velor 用声音服务提供的麦克风听你说话，用桌面的辅助功能层把文字插到你光标处。")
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
                detail: L10n.follow(permissions.microphoneDetail)
                readyText: L10n.format("已就绪")
                granted: permissions.microphoneReady
            }
            OnboardingPermissionRow {
                objectName: "accessibilityRow"
                width: parent.width
                icon: "accessibility"
                title: L10n.format("辅助功能")
                detail: L10n.follow(permissions.accessibilityDetail)
                readyText: L10n.format("已开启")
                requestTitle: L10n.format("打开辅助功能")
                granted: permissions.accessibilityReady
                canRequest: permissions.canSwitchAccessibilityOn
                onRequest: permissions.switchAccessibilityOn()
            }
        }
        Text {
            objectName: "allReadyLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: permissions.allReady
            text: L10n.format("都准备好了，可以继续。")
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: VelorPalette.secondaryText
        }
    }

    OnboardingButton {
        id: continueButton
        objectName: "continueButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        prominent: permissions.allReady
        text: permissions.allReady ? L10n.format("下一步") : L10n.format("先跳过")
        onClicked: page.ready()
    }
}
