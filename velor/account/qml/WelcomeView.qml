import QtQuick
import QtQuick.Controls.Basic as T
import Velor

// The main window's content while nobody is signed in: the product mark, a greeting and the
// sign-in methods in a card on a full-window gradient, and the code steps in the same card. It
// never closes itself: the root swaps it for the home view once someone is signed in. Escape at
// a step goes back one, as its back button does.
Item {
    id: root
    property QtObject auth
    readonly property SignInFlow flow: signInFlow

    objectName: "welcome"
    Keys.onEscapePressed: event => {
        event.accepted = signInFlow.stepName !== "chooser"
        if (event.accepted)
            signInFlow.back()
    }
    implicitWidth: 980
    implicitHeight: 680

    component Plain: Text {
        textFormat: Text.PlainText
        font.pixelSize: VelorPalette.captionSize
        color: VelorPalette.tertiaryText
    }
    component Link: PlainButton {
        id: link
        contentItem: Text {
            text: link.text
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.captionSize
            color: VelorPalette.secondaryText
        }
        VelorPointingHand {}
    }

    SignInFlow {
        id: signInFlow
        authManager: root.auth
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: VelorPalette.canvas }
            GradientStop { position: 1; color: VelorPalette.subtleFill }
        }
    }

    // The card's shadow: its shape blurred with radius 24, black at 0.12, 10 down. Pre-rendered
    // as a nine-patch (scripts/make-card-shadow.py), so it draws alike on every scene graph.
    BorderImage {
        x: card.x - 36
        y: card.y + 10 - 36
        width: card.width + 72
        height: card.height + 72
        source: DesignBridge.artworkSource("card-shadow.png")
        border { left: 94; top: 94; right: 94; bottom: 94 }
        opacity: 0.12
        Accessible.ignored: true
    }

    Rectangle {
        id: card
        objectName: "welcomeCard"
        anchors.centerIn: parent
        width: 420 + 2 * 36
        height: column.implicitHeight + 2 * 36
        radius: 22
        color: VelorPalette.card
        border.width: 1
        border.color: Qt.rgba(VelorPalette.hairline.r, VelorPalette.hairline.g, VelorPalette.hairline.b,
                              VelorPalette.hairline.a * 0.6)

        Column {
            id: column
            x: 36
            y: 36
            width: 420
            spacing: 18

            Item {
                width: parent.width
                height: 28
                visible: signInFlow.stepName !== "chooser"
                SignInBackButton {
                    objectName: "backButton"
                    onClicked: signInFlow.back()
                }
            }

            Item {
                width: parent.width
                height: 44 + (signInFlow.stepName === "chooser" ? 8 : 0)
                TemplateImage {
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "menubar-logo"
                    color: VelorPalette.primaryText
                    size: Qt.size(44, 44)
                }
            }

            Column {
                objectName: "chooser"
                visible: signInFlow.stepName === "chooser"
                width: parent.width
                spacing: 18
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("欢迎使用 Velor")
                        textFormat: Text.PlainText
                        font.pixelSize: 22
                        font.bold: true
                        color: VelorPalette.primaryText
                    }
                    SloganText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: L10n.format("维洛之声，文字之美。")
                        size: VelorPalette.calloutSize
                        color: VelorPalette.secondaryText
                    }
                }
                SignInChooserRows {
                    width: parent.width
                    flow: signInFlow
                    auth: root.auth
                    labels: ({
                        phone: L10n.format("使用手机号继续"),
                        email: L10n.format("使用电子邮箱继续"),
                        apple: L10n.format("使用 Apple 继续"),
                        google: L10n.format("通过 Google 继续")
                    })
                }
                Row {
                    objectName: "consentLine"
                    anchors.horizontalCenter: parent.horizontalCenter
                    Plain { text: qsTr("登录即表示已阅读并同意 ") }
                    Link { objectName: "termsLink"; text: qsTr("服务条款"); onClicked: signInFlow.openLink("/terms") }
                    Plain { text: qsTr(" 和 ") }
                    Link { objectName: "privacyLink"; text: qsTr("隐私政策"); onClicked: signInFlow.openLink("/privacy") }
                }
                LinkFailureNotice { place: "signIn"; width: parent.width; horizontalAlignment: TextEdit.AlignHCenter }
            }

            SignInSteps {
                visible: signInFlow.stepName !== "chooser"
                width: parent.width
                flow: signInFlow
                auth: root.auth
                titleSize: 18
                codeSpacing: 14
                inputSpacing: 14
            }

            SignInErrorLine {
                width: parent.width
                auth: root.auth
            }
        }
    }
}
