import QtQuick
import Velor

// The tour's first page: the word mark, the slogan, three value rows and the start button.
Item {
    id: page
    signal start()
    // Where the keyboard's focus comes as the page does.
    readonly property Item defaultFocus: startButton

    Column {
        id: body
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -(startButton.height + 24) / 2
        width: Math.min(page.width - 56, 460)
        spacing: 22
        TemplateImage {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "wordmark"
            color: VelorPalette.primaryText
            size: Qt.size(30 * 10 / 3, 30)
        }
        Column {
            width: parent.width
            spacing: 6
            SloganText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.format("维洛之声，文字之美。")
                size: 32
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, 440)
                text: L10n.format("快速上手")
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: VelorPalette.secondaryText
            }
        }
        Column {
            objectName: "valueRows"
            width: parent.width
            spacing: 10
            topPadding: 4
            OnboardingValueRow { width: parent.width; icon: "mic.fill"; title: L10n.format("边想边说"); detail: L10n.format("像聊天一样自然，不用动手打字。") }
            OnboardingValueRow { width: parent.width; icon: "sparkles"; title: L10n.format("自动整理"); detail: L10n.format("补标点、分段、去掉「嗯…那个…」这些口水话。") }
            OnboardingValueRow { width: parent.width; icon: "macwindow"; title: L10n.format("任意 App 可用"); detail: L10n.format("微信、邮件、浏览器、文档……哪里要打字哪里就能说。") }
        }
    }

    OnboardingButton {
        id: startButton
        objectName: "startButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        text: L10n.format("开始体验")
        onClicked: page.start()
    }
}
