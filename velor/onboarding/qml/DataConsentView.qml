import QtQuick
import QtQuick.Controls.Basic as T
import Velor

// The data-consent sheet's content, 560 × 560: three cards on how voice and text are handled and
// the privacy link in a scrolling area, the two answers fixed below it. It decides and stores
// nothing: each button emits its signal once per click. No shortcut answers: Tab reaches the link
// and both answers, and Space or Return presses the one that has the focus. A screen reader meets
// it as a dialog named by its title.
Rectangle {
    id: view
    signal accept()
    signal decline()

    Accessible.role: Accessible.Dialog
    Accessible.name: L10n.format("关于你的数据")

    implicitWidth: 560
    implicitHeight: 560
    color: VelorPalette.macPageBackground

    // Chinese, Japanese and Korean lines at 1.3 of the size: the CJK face's own line spacing
    // (nearly 1.45) would push the privacy line under the answers at the sheet's one size.
    component ConsentText: Text {
        readonly property bool cjk: ["zh-Hans", "zh-Hant", "ja", "ko"].indexOf(L10n.language) >= 0
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeightMode: cjk ? Text.FixedHeight : Text.ProportionalHeight
        lineHeight: cjk ? Math.round(font.pixelSize * 1.3) : 1
    }

    component ConsentCard: Rectangle {
        id: card
        property string icon
        property string title
        property string text
        width: parent ? parent.width : 0
        height: cardRow.implicitHeight + 32
        radius: 14
        color: VelorPalette.macCardFill
        border.width: 1
        border.color: VelorPalette.macHairline
        Row {
            id: cardRow
            x: 16
            y: 16
            width: card.width - 32
            spacing: 14
            Item {
                width: 28
                height: 24
                VelorSymbol { anchors.centerIn: parent; symbol: card.icon; size: 22; color: VelorPalette.accent }
            }
            Column {
                width: cardRow.width - 28 - 14
                spacing: 5
                ConsentText { width: parent.width; text: card.title; font.pixelSize: 15; font.weight: Font.DemiBold; color: VelorPalette.primaryText }
                ConsentText { width: parent.width; text: card.text; font.pixelSize: 13; color: VelorPalette.secondaryText }
            }
        }
    }

    VelorScrollView {
        id: scroller
        objectName: "consentScroll"
        anchors.top: parent.top
        anchors.bottom: buttons.top
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 520)
        horizontalContentMargin: 28
        Column {
            width: scroller.availableWidth
            spacing: 20
            topPadding: 28
            ConsentText {
                width: parent.width
                text: L10n.format("关于你的数据")
                font.pixelSize: 26
                font.bold: true
                color: VelorPalette.primaryText
            }
            Column {
                width: parent.width
                spacing: 12
                ConsentCard { objectName: "consentCard"; icon: "waveform"; title: L10n.format("录音用完即弃"); text: L10n.format("你的语音会发送至 Velor 服务器完成识别，识别后即丢弃，我们不会保存你的录音。") }
                ConsentCard { objectName: "consentCard"; icon: "lock.shield"; title: L10n.format("仅用于你的请求"); text: L10n.format("你的语音与文本仅用于为你完成识别、改写、问答等功能，不作无关用途，也绝不出售。") }
                ConsentCard { objectName: "consentCard"; icon: "laptopcomputer"; title: L10n.format("历史留在你手里"); text: L10n.format("你的听写历史与录音保存在本机；开启跨设备同步后，文字历史会在你登录的设备之间同步。可随时在「我的 → 注销账号」永久删除账号与全部数据。") }
            }
            Row {
                spacing: 4
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.format("详见")
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: VelorPalette.secondaryText
                }
                PlainButton {
                    id: privacyLink
                    objectName: "privacyLink"
                    text: L10n.format("隐私政策")
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: linkText.implicitWidth
                    implicitHeight: linkText.implicitHeight
                    background: null
                    contentItem: Text {
                        id: linkText
                        text: privacyLink.text
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: VelorPalette.accent
                    }
                    // Computed at each click, for the current interface language.
                    onClicked: OnboardingBridge.openURL(L10n.webURL("/privacy"))
                    VelorPointingHand {}
                }
            }
            LinkFailureNotice { place: "onboarding"; width: parent.width }
        }
    }

    Rectangle {
        id: buttons
        anchors.bottom: parent.bottom
        width: parent.width
        height: 8 + 44 + 8 + 28 + 22
        color: VelorPalette.macPageBackground
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: Math.min(parent.width, 520) - 56
            spacing: 8
            PlainButton {
                id: agreeButton
                objectName: "agreeButton"
                ringRadius: height / 2 + 2
                text: L10n.format("同意并继续")
                width: parent.width
                height: 44
                background: Rectangle { radius: height / 2; color: VelorPalette.macInk }
                contentItem: Text {
                    text: agreeButton.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: VelorPalette.macOnInk
                }
                onClicked: view.accept()
                // Assistive technology's press reaches a button inside a sheet only through its
                // own handler.
                function accessiblePressAction() { view.accept() }
                VelorPointingHand {}
            }
            PlainButton {
                id: declineButton
                objectName: "declineButton"
                text: L10n.format("不同意")
                width: parent.width
                height: 28
                background: Item {}
                contentItem: Text {
                    text: declineButton.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 13
                    color: VelorPalette.secondaryText
                }
                onClicked: view.decline()
                function accessiblePressAction() { view.decline() }
                VelorPointingHand {}
            }
        }
    }
}
