import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velor

// The bind e-mail / bind phone sheet (`kind` "email" or "phone", `mode` "bind" or "change"): the
// address or number, then the code, then the confirmation; a merge question over the code stage
// when the address belongs to another account. Each opening starts afresh; closing never stops a
// request that runs.
Sheet {
    id: sheet
    property QtObject auth
    property string kind: "email"
    property string mode: "bind"
    property BindSheetModel model: null

    objectName: kind === "phone" ? "bindPhoneSheet" : "bindEmailSheet"
    sheetWidth: 400
    sheetHeight: 420

    // Escape closes it as the close button does; a merge question over it takes Escape first.
    Shortcut {
        sequence: "Escape"
        enabled: sheet.visible && !merge.visible
        onActivated: sheet.close()
    }

    Component {
        id: modelComponent
        BindSheetModel {
            authManager: sheet.auth
            kind: sheet.kind
            mode: sheet.mode
        }
    }
    onAboutToShow: {
        model = modelComponent.createObject(sheet)
        model.appear()
    }
    onClosed: {
        if (model)
            model.destroy()
        model = null
    }

    contentItem: Rectangle {
        color: VelorPalette.macPageBackground
        radius: 12
        Loader {
            anchors.fill: parent
            active: sheet.model !== null
            sourceComponent: Column {
                id: content
                readonly property BindSheetModel model: sheet.model
                readonly property bool busy: sheet.auth ? sheet.auth.isSigningIn : false
                readonly property bool phone: sheet.kind === "phone"

                function sendLabel() {
                    if (model.sendCountdown > 0)
                        return L10n.format("{0} 秒后重试", [model.sendCountdown])
                    if (busy)
                        return L10n.format("发送中…")
                    return L10n.format("获取验证码")
                }
                function bindLabel() {
                    const change = sheet.mode === "change"
                    if (busy)
                        return L10n.format(change ? "更换中…" : "绑定中…")
                    return L10n.format(change ? "更换" : "绑定")
                }

                Item {
                    width: parent.width
                    height: 16 + 28
                    SignInBackButton {
                        objectName: "backButton"
                        x: 20
                        y: 16
                        visible: content.model.step === "code" && !content.model.succeeded
                        onClicked: content.model.goBack()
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

                // Entry stage.
                Column {
                    objectName: "entryStage"
                    visible: !content.model.succeeded && content.model.step === "entry"
                    x: 28
                    width: parent.width - 56
                    spacing: 14
                    Item { width: 1; height: 6 - parent.spacing }
                    Text { text: content.model.title; textFormat: Text.PlainText; font.pixelSize: 19; font.bold: true; color: VelorPalette.primaryText }
                    Text {
                        width: parent.width
                        text: content.model.hint
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: VelorPalette.calloutSize
                        color: VelorPalette.secondaryText
                    }
                    SignInTextField {
                        id: inputField
                        objectName: "inputField"
                        Accessible.name: content.phone ? L10n.format("手机号") : L10n.format("邮箱")
                        width: parent.width
                        placeholderText: content.phone ? qsTr("138 0000 0000") : content.model.placeholder
                        inputMethodHints: content.phone ? Qt.ImhDialableCharactersOnly : (Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase)
                        text: content.model.input
                        onTextEdited: content.model.input = text
                        onAccepted: content.model.submitInput()
                        Connections {
                            target: content.model
                            function onFocusInputRequested() { inputField.forceActiveFocus() }
                        }
                    }
                    PrimaryActionButton {
                        objectName: "sendButton"
                        width: parent.width
                        ready: content.model.inputValid && content.model.sendCountdown === 0
                        enabled: ready && !content.busy
                        text: content.sendLabel()
                        onClicked: content.model.sendCode()
                    }
                }

                // Code stage.
                Column {
                    objectName: "codeStage"
                    visible: !content.model.succeeded && content.model.step === "code"
                    x: 28
                    width: parent.width - 56
                    spacing: 16
                    Item { width: 1; height: 6 - parent.spacing }
                    Text { text: qsTr("输入验证码"); textFormat: Text.PlainText; font.pixelSize: 19; font.bold: true; color: VelorPalette.primaryText }
                    Text {
                        width: parent.width
                        text: L10n.format("验证码已发送到 {0}", [content.model.target])
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: VelorPalette.calloutSize
                        color: VelorPalette.secondaryText
                    }
                    Item {
                        width: parent.width
                        height: codeLoader.height
                        Loader {
                            id: codeLoader
                            // Made afresh with each visit, so the field takes the focus when shown.
                            anchors.horizontalCenter: parent.horizontalCenter
                            active: parent.parent.visible
                            sourceComponent: CodeField {
                                objectName: "codeField"
                                code: content.model.code
                                onEdited: (value) => content.model.code = value
                                onComplete: content.model.codeCompleted()
                            }
                        }
                    }
                    PrimaryActionButton {
                        objectName: "bindButton"
                        width: parent.width
                        ready: content.model.codeComplete
                        enabled: ready && !content.busy
                        text: content.bindLabel()
                        onClicked: content.model.bind(false)
                    }
                    Item {
                        width: parent.width
                        height: resend.implicitHeight
                        PlainButton {
                            id: resend
                            objectName: "resendButton"
                            anchors.right: parent.right
                            implicitWidth: contentItem.implicitWidth
                            implicitHeight: contentItem.implicitHeight
                            enabled: content.model.resendCountdown === 0 && !content.busy
                            text: content.model.resendCountdown === 0 ? L10n.format("重新获取")
                                                                      : L10n.format("重新获取 ({0}s)", [content.model.resendCountdown])
                            contentItem: Text {
                                text: resend.text
                                textFormat: Text.PlainText
                                font.pixelSize: VelorPalette.calloutSize
                                color: content.model.resendCountdown === 0 ? VelorPalette.accent : VelorPalette.secondaryText
                            }
                            onClicked: content.model.sendCode()
                            VelorPointingHand {}
                        }
                    }
                }

                // Confirmation.
                Column {
                    objectName: "confirmation"
                    visible: content.model.succeeded
                    x: 28
                    width: parent.width - 56
                    spacing: 14
                    Item { width: 1; height: 40 }
                    VelorSymbol {
                        anchors.horizontalCenter: parent.horizontalCenter
                        symbol: "checkmark.circle.fill"
                        size: 44
                        color: VelorPalette.accent
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: L10n.format("已绑定 {0}", [content.model.target])
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: VelorPalette.headlineSize
                        font.weight: Font.DemiBold
                        color: VelorPalette.primaryText
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: content.phone ? qsTr("以后用这个手机号也能登录到当前账号。") : qsTr("以后用这个邮箱也能登录到当前账号。")
                        textFormat: Text.PlainText
                        font.pixelSize: VelorPalette.calloutSize
                        color: VelorPalette.secondaryText
                    }
                    PlainButton {
                        id: done
                        objectName: "doneButton"
                        ringRadius: height / 2 + 2
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 160
                        implicitHeight: label.implicitHeight + 22
                        text: qsTr("完成")
                        background: Rectangle { radius: height / 2; color: VelorPalette.accent }
                        contentItem: Text {
                            id: label
                            text: done.text
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: VelorPalette.headlineSize
                            color: "#FFFFFF"
                        }
                        onClicked: sheet.close()
                        VelorPointingHand {}
                    }
                }

                SignInErrorLine {
                    x: 28
                    width: parent.width - 56
                    topPadding: 12
                    auth: sheet.auth
                    horizontalAlignment: Text.AlignLeft
                    visible: text.length > 0 && !content.model.succeeded
                }
            }
        }
    }

    Connections {
        target: sheet.model
        function onMergeChanged() {
            if (sheet.model.mergeAsked)
                merge.open()
            else
                merge.close()
        }
    }
    Dialog {
        id: merge
        objectName: "mergeDialog"
        readonly property ModalFocus keyboard: ModalFocus { popup: merge }
        modal: true
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: 360
        title: qsTr("合并到当前账号？")
        background: Rectangle { radius: 12; color: VelorPalette.macCard; border.width: 1; border.color: VelorPalette.hairline }
        header: Text {
            text: merge.title
            textFormat: Text.PlainText
            padding: 16
            bottomPadding: 0
            font.pixelSize: VelorPalette.headlineSize
            font.weight: Font.DemiBold
            color: VelorPalette.primaryText
        }
        onRejected: if (sheet.model) sheet.model.cancelMerge()
        contentItem: Text {
            text: sheet.model ? sheet.model.mergeMessage : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: VelorPalette.primaryText
        }
        footer: DialogButtonBox {
            background: Item {}
            CapsuleButton {
                objectName: "confirmMerge"
                destructive: true
                text: qsTr("合并")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: sheet.model.confirmMerge()
            }
            CapsuleButton {
                objectName: "cancelMerge"
                text: qsTr("取消")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }
}
