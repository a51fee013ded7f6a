import QtQuick
import QtQuick.Controls.Basic as T
import Velor

// The method rows of a sign-in flow, in the order the flow offers them, each as wide as the
// widest label; under them, while a web sign-in waits for the browser, a link that cancels it.
Column {
    id: root
    required property SignInFlow flow
    required property QtObject auth
    // The label of each method when idle: method name → text.
    required property var labels

    readonly property bool busy: auth ? auth.isSigningIn : false
    readonly property bool googleBusy: auth ? auth.isSigningInWithGoogle : false
    spacing: 10

    function label(method) {
        if (method === "apple" && busy && !googleBusy)
            return L10n.format("登录中…")
        if (method === "google" && googleBusy)
            return L10n.format("登录中…")
        return labels[method]
    }

    Repeater {
        model: root.flow.methods
        SignInMethodRow {
            required property string modelData
            objectName: "method-" + modelData
            width: root.width
            method: modelData
            text: root.label(modelData)
            allLabels: root.flow.methods.map(m => root.labels[m])
            enabled: !root.busy
            onClicked: {
                if (modelData === "email")
                    root.flow.chooseEmail()
                else if (modelData === "phone")
                    root.flow.choosePhone()
                else if (modelData === "apple")
                    root.flow.signInWithApple()
                else
                    root.flow.signInWithGoogle()
            }
        }
    }

    PlainButton {
        id: cancelLink
        objectName: "cancelWebSignIn"
        visible: root.flow.webSignInRunning
        anchors.horizontalCenter: parent.horizontalCenter
        text: L10n.format("取消")
        contentItem: Text {
            text: cancelLink.text
            textFormat: Text.PlainText
            font.pixelSize: VelorPalette.calloutSize
            color: VelorPalette.secondaryText
        }
        onClicked: root.flow.cancelWebSignIn()
        VelorPointingHand {}
    }
}
