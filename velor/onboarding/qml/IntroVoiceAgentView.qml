import QtQuick
import Velor

// The tour's introduction of the live voice dialog with Lumaro and its shortcut.
Item {
    id: page
    readonly property Item defaultFocus: nextButton
    signal next()

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -(nextButton.height + 24) / 2
        width: Math.min(page.width - 56, 460)
        spacing: 18
        TemplateImage {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "menubar-logo"
            color: VelorPalette.primaryText
            size: Qt.size(48, 48)
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.format("认识一下Lumaro")
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.bold: true
            color: VelorPalette.primaryText
        }
        Text {
            objectName: "description"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 440)
            text: L10n.format("按 {0} 呼出Lumaro，跟它像打电话一样连着聊；再按一次收起。", [OnboardingBridge.keyText("voiceDialog")])
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: VelorPalette.secondaryText
        }
        Column {
            width: parent.width
            spacing: 10
            topPadding: 4
            OnboardingValueRow { width: parent.width; icon: "bubble.left.and.bubble.right.fill"; title: L10n.format("像打电话一样连着聊"); detail: L10n.format("Lumaro 记得你说过的，能一直聊下去，也随时能打断。") }
            OnboardingValueRow { width: parent.width; icon: "wand.and.stars"; title: L10n.format("边聊边帮你办事"); detail: L10n.format("查天气日程、写消息、加日历——写好先给你看，你说「发吧」它才发出去。") }
            OnboardingValueRow { width: parent.width; icon: "flask.fill"; title: L10n.format("还在打磨的实验功能"); detail: L10n.format("语音对话是新功能,偶有小状况,欢迎多给我们反馈。") }
        }
    }

    OnboardingButton {
        id: nextButton
        objectName: "nextButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        text: L10n.format("下一步")
        onClicked: page.next()
    }
}
