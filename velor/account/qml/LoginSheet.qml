import QtQuick
import QtQuick.Controls.Basic as T
import Velor

// The sign-in sheet over the main window, for someone already signed in who signs in again. It
// closes with its close button (also Escape at the chooser; at a later step Escape goes back one,
// as the back button does) or once a sign-in started from it succeeds, whichever account.
Sheet {
    id: sheet
    property QtObject auth
    // Made afresh each time the sheet opens.
    property SignInFlow flow: null

    objectName: "loginSheet"
    sheetWidth: 400
    sheetHeight: flow ? flow.sheetHeight : 460

    Connections {
        target: sheet.keyboard
        function onEscapePressed() {
            if (sheet.flow && sheet.flow.stepName !== "chooser")
                sheet.flow.back()
            else
                sheet.close()
        }
    }

    Component {
        id: flowComponent
        SignInFlow {
            authManager: sheet.auth
            onSignedIn: sheet.close()
        }
    }
    onAboutToShow: flow = flowComponent.createObject(sheet)
    onClosed: {
        if (flow)
            flow.destroy()
        flow = null
    }

    contentItem: Item {
        Loader {
            anchors.fill: parent
            active: sheet.flow !== null
            sourceComponent: Column {
                id: content
                readonly property SignInFlow flow: sheet.flow
                // Header row.
                Item {
                    width: parent.width
                    height: 16 + 28
                    SignInBackButton {
                        objectName: "backButton"
                        x: 20
                        y: 16
                        visible: content.flow.stepName !== "chooser"
                        onClicked: content.flow.back()
                    }
                    SignInBackButton {
                        objectName: "closeButton"
                        x: parent.width - 20 - width
                        y: 16
                        symbol: "xmark"
                        symbolSize: 13
                        onClicked: sheet.close()
                    }
                }
                // Chooser.
                Column {
                    objectName: "chooser"
                    visible: content.flow.stepName === "chooser"
                    x: 28
                    width: parent.width - 56
                    spacing: 22
                    Item {
                        width: parent.width
                        height: 8 + 28
                        TemplateImage {
                            anchors.bottom: parent.bottom
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "wordmark"
                            color: VelorPalette.primaryText
                            size: Qt.size(28 * 10 / 3, 28)
                        }
                    }
                    Column {
                        width: parent.width
                        spacing: 6
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: qsTr("登录")
                            textFormat: Text.PlainText
                            font.pixelSize: 20
                            font.bold: true
                            color: VelorPalette.primaryText
                        }
                        Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: qsTr("登录后，你的数据会在各设备间同步。")
                            textFormat: Text.PlainText
                            font.pixelSize: VelorPalette.calloutSize
                            color: VelorPalette.secondaryText
                        }
                    }
                    SignInChooserRows {
                        width: parent.width
                        flow: content.flow
                        auth: sheet.auth
                        labels: ({
                            phone: L10n.format("使用手机号继续"),
                            email: L10n.format("用邮箱登录"),
                            apple: "Sign in with Apple",
                            google: L10n.format("通过 Google 继续")
                        })
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: qsTr("登录即表示已阅读并同意服务条款与隐私政策")
                        textFormat: Text.PlainText
                        font.pixelSize: VelorPalette.captionSize
                        color: VelorPalette.tertiaryText
                    }
                }
                Item {
                    visible: content.flow.stepName !== "chooser"
                    x: 28
                    width: parent.width - 56
                    height: steps.implicitHeight + 6
                    SignInSteps {
                        id: steps
                        y: 6
                        width: parent.width
                        flow: content.flow
                        auth: sheet.auth
                    }
                }
                SignInErrorLine {
                    x: 28
                    width: parent.width - 56
                    topPadding: 12
                    auth: sheet.auth
                }
            }
        }
    }
}
