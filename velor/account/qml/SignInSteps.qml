import QtQuick
import QtQuick.Controls.Basic as T
import Velor

// The e-mail, code, phone and phone-code steps of a sign-in flow, shared by the sign-in sheet
// and the welcome window, which differ only in title size and spacing.
Item {
    id: root
    required property SignInFlow flow
    required property QtObject auth
    property int titleSize: 19
    property int codeSpacing: 16
    property int inputSpacing: 14

    readonly property bool busy: auth ? auth.isSigningIn : false
    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    function sendLabel() {
        if (root.busy)
            return L10n.format("发送中…")
        if (flow.sendCountdown > 0)
            return L10n.format("{0} 秒后重试", [flow.sendCountdown])
        return L10n.format("获取验证码")
    }

    Loader {
        id: loader
        width: parent.width
        sourceComponent: root.flow.stepName === "email" ? emailStep
                       : root.flow.stepName === "code" ? codeStep
                       : root.flow.stepName === "phone" ? phoneStep
                       : root.flow.stepName === "phoneCode" ? codeStep : null
    }

    Component {
        id: emailStep
        Column {
            objectName: "emailStep"
            spacing: root.inputSpacing
            Text { text: qsTr("用邮箱登录"); textFormat: Text.PlainText; font.pixelSize: root.titleSize; font.bold: true; color: VelorPalette.primaryText }
            Text { width: parent.width; text: qsTr("输入邮箱，我们会发一个 6 位验证码给你。"); textFormat: Text.PlainText; wrapMode: Text.Wrap; font.pixelSize: VelorPalette.calloutSize; color: VelorPalette.secondaryText }
            SignInTextField {
                id: emailField
                objectName: "emailField"
                Accessible.name: L10n.format("邮箱")
                width: parent.width
                placeholderText: "name@example.com"
                inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                text: root.flow.email
                onTextEdited: root.flow.email = text
                onAccepted: root.flow.sendEmail()
                Component.onCompleted: Qt.callLater(emailField.forceActiveFocus)
            }
            PrimaryActionButton {
                objectName: "sendButton"
                width: parent.width
                ready: root.flow.emailAccepted && root.flow.sendCountdown === 0
                enabled: ready && !root.busy
                text: root.sendLabel()
                onClicked: root.flow.sendEmail()
            }
        }
    }

    Component {
        id: codeStep
        Column {
        id: step
        readonly property bool phone: root.flow.stepName === "phoneCode"
        objectName: phone ? "phoneCodeStep" : "codeStep"
        spacing: root.codeSpacing
        Text { text: qsTr("输入验证码"); textFormat: Text.PlainText; font.pixelSize: root.titleSize; font.bold: true; color: VelorPalette.primaryText }
        Text {
            width: parent.width
            text: L10n.format("验证码已发送到 {0}", [step.phone ? root.flow.phoneShown : root.flow.emailShown])
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: VelorPalette.calloutSize
            color: VelorPalette.secondaryText
        }
        CodeField {
            objectName: "codeField"
            anchors.horizontalCenter: parent.horizontalCenter
            code: step.phone ? root.flow.phoneCode : root.flow.code
            onEdited: (value) => { if (step.phone) root.flow.phoneCode = value; else root.flow.code = value }
            onComplete: step.phone ? root.flow.verifyPhone() : root.flow.verifyEmail()
        }
        PrimaryActionButton {
            objectName: "signInButton"
            width: parent.width
            ready: step.phone ? root.flow.phoneCodeAccepted : root.flow.codeAccepted
            enabled: ready && !root.busy
            text: root.busy ? L10n.format("登录中…") : L10n.format("登录")
            onClicked: step.phone ? root.flow.verifyPhone() : root.flow.verifyEmail()
        }
        Item {
            width: parent.width
            height: Math.max(otherAddress.implicitHeight, resend.implicitHeight)
            PlainButton {
                id: otherAddress
                objectName: "otherAddressLink"
                anchors.left: parent.left
                text: step.phone ? qsTr("换个手机号") : qsTr("换个邮箱")
                contentItem: Text {
                    text: otherAddress.text
                    textFormat: Text.PlainText
                    font.pixelSize: VelorPalette.calloutSize
                    color: VelorPalette.secondaryText
                }
                onClicked: root.flow.back()
                VelorPointingHand {}
            }
            PlainButton {
                id: resend
                objectName: "resendButton"
                anchors.right: parent.right
                enabled: root.flow.resendCountdown === 0 && !root.busy
                text: root.flow.resendCountdown === 0 ? L10n.format("重新获取")
                                                      : L10n.format("重新获取 ({0}s)", [root.flow.resendCountdown])
                contentItem: Text {
                    text: resend.text
                    textFormat: Text.PlainText
                    font.pixelSize: VelorPalette.calloutSize
                    color: root.flow.resendCountdown === 0 ? VelorPalette.accent : VelorPalette.secondaryText
                }
                onClicked: step.phone ? root.flow.sendPhone() : root.flow.sendEmail()
                VelorPointingHand {}
            }
        }
    }

    }

    Component {
        id: phoneStep
        Column {
            objectName: "phoneStep"
            spacing: root.inputSpacing
            Text { text: qsTr("用手机号登录"); textFormat: Text.PlainText; font.pixelSize: root.titleSize; font.bold: true; color: VelorPalette.primaryText }
            Text { width: parent.width; text: qsTr("输入手机号，我们会发一个 6 位验证码给你。"); textFormat: Text.PlainText; wrapMode: Text.Wrap; font.pixelSize: VelorPalette.calloutSize; color: VelorPalette.secondaryText }
            Row {
                width: parent.width
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "+86"
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    color: VelorPalette.secondaryText
                }
                SignInTextField {
                    id: phoneField
                    objectName: "phoneField"
                    Accessible.name: L10n.format("手机号")
                    width: parent.width - 8 - 40
                    placeholderText: qsTr("138 0000 0000")
                    inputMethodHints: Qt.ImhDialableCharactersOnly
                    text: root.flow.phone
                    onTextEdited: root.flow.phone = text
                    onAccepted: root.flow.sendPhone()
                    Component.onCompleted: Qt.callLater(phoneField.forceActiveFocus)
                }
            }
            Text {
                objectName: "nonMainlandHint"
                visible: root.flow.showsNonMainlandHint
                width: parent.width
                wrapMode: Text.Wrap
                text: L10n.format("暂只支持中国大陆手机号，可以改用邮箱或 Apple 登录。")
                textFormat: Text.PlainText
                font.pixelSize: VelorPalette.captionSize
                color: VelorPalette.secondaryText
            }
            PrimaryActionButton {
                objectName: "sendButton"
                width: parent.width
                ready: root.flow.phoneAccepted && root.flow.sendCountdown === 0
                enabled: ready && !root.busy
                text: root.sendLabel()
                onClicked: root.flow.sendPhone()
            }
        }
    }
}
