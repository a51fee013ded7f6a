import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Velor

// The invite codes page: the signed-in user's codes in the server's order with what became of
// each, and a copy button for every code that can still be given away, which puts a ready
// invitation on the clipboard. Signed out it shows only the sign-in hint.
Item {
    id: view
    property QtObject authManager

    readonly property bool signedIn: page.signedIn
    readonly property QtObject store: page.store
    readonly property bool isLoading: store ? store.isLoading : false
    readonly property bool hasSnapshot: store ? store.hasSnapshot : false
    readonly property bool hasError: store ? store.hasError : false
    readonly property var codes: store ? store.codes : []
    // "error", "loading", "list" or "empty".
    readonly property string body: hasError && !hasSnapshot ? "error"
                                 : isLoading && !hasSnapshot ? "loading"
                                 : hasSnapshot && codes.length > 0 ? "list" : "empty"

    objectName: "inviteView"

    InvitePageModel {
        id: page
        authManager: view.authManager
    }
    Component.onCompleted: page.appear()

    ManagementPage {
        anchors.fill: parent
        title: L10n.format("我的邀请码")
        maxContentWidth: 900

        actions: [
            PlainButton {
                objectName: "refreshButton"
                visible: view.signedIn
                enabled: !view.isLoading
                implicitWidth: 36; implicitHeight: 36
                hoverEnabled: true
                Accessible.name: qsTr("刷新")
                background: Rectangle {
                    radius: 8
                    color: VelorPalette.subtleFill
                    border.width: 1
                    border.color: VelorPalette.hairline
                    opacity: parent.enabled ? 1 : 0.4
                }
                contentItem: Item {
                    HeaderActionIcon {
                        anchors.centerIn: parent
                        symbol: "arrow.clockwise"
                        opacity: parent.parent.enabled ? 1 : 0.4
                    }
                }
                onClicked: page.reload()
                VelorPointingHand {}
                InstantTooltip { text: qsTr("刷新"); edge: "bottom" }
            }
        ]

        AccountCard {
            objectName: "signedOutCard"
            visible: !view.signedIn
            AccountRow {
                icon: "person.crop.circle.badge.exclamationmark"
                title: L10n.format("登录后查看邀请码")
            }
        }

        AccountCard {
            objectName: "codesCard"
            visible: view.signedIn
            Item {
                width: parent.width
                height: 28 + Math.max(16, spinner.height)
                BusyIndicator {
                    id: spinner
                    objectName: "headerSpinner"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16; height: 16
                    visible: view.isLoading
                    running: visible
                }
            }
            Rectangle { width: parent.width; height: 1; color: VelorPalette.hairline }
            TextEdit {
                objectName: "errorText"
                visible: view.body === "error"
                width: parent.width
                topPadding: 18; bottomPadding: 18
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: view.store ? view.store.errorMessage : ""
                font.pixelSize: VelorPalette.calloutSize
                color: VelorPalette.destructive
            }
            Row {
                objectName: "loadingLine"
                visible: view.body === "loading"
                topPadding: 18; bottomPadding: 18
                spacing: 10
                BusyIndicator { width: 16; height: 16; running: parent.visible }
                Text { text: qsTr("正在读取邀请码..."); textFormat: Text.PlainText; color: VelorPalette.secondaryText }
            }
            Text {
                objectName: "emptyLine"
                visible: view.body === "empty"
                topPadding: 18; bottomPadding: 18
                text: qsTr("暂无邀请码")
                textFormat: Text.PlainText
                color: VelorPalette.secondaryText
            }
            Repeater {
                model: view.body === "list" ? view.codes : []
                delegate: Column {
                    id: codeRow
                    required property var modelData
                    required property int index
                    readonly property bool copied: page.copiedCode === modelData.code
                    objectName: "code_" + modelData.code
                    width: parent ? parent.width : 0
                    Item {
                        width: parent.width
                        height: Math.max(texts.implicitHeight, copyButton.height) + 24
                        Column {
                            id: texts
                            objectName: "codeEntry"
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - copyButton.width - 10
                            spacing: 3
                            // The code and its status, read together as the row.
                            Accessible.role: Accessible.ListItem
                            Accessible.name: codeRow.modelData.code + " " + page.statusText(codeRow.modelData.status)
                            TextEdit {
                                objectName: "codeText"
                                readOnly: true
                                selectByMouse: true
                                textFormat: TextEdit.PlainText
                                text: codeRow.modelData.code
                                font.family: SkillsMemoriesBridge.fixedFontFamily
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: VelorPalette.primaryText
                            }
                            Text {
                                objectName: "statusText"
                                text: page.statusText(codeRow.modelData.status)
                                textFormat: Text.PlainText
                                font.pixelSize: VelorPalette.captionSize
                                color: VelorPalette.secondaryText
                            }
                        }
                        CapsuleButton {
                            id: copyButton
                            objectName: "copyButton"
                            visible: codeRow.modelData.status === "available"
                            width: visible ? implicitWidth : 0
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: codeRow.copied ? "checkmark" : "square.on.square"
                            text: codeRow.copied ? L10n.format("已复制") : L10n.format("复制")
                            onClicked: page.copyShareText(codeRow.modelData.code)
                            InstantTooltip { text: qsTr("复制邀请文案到剪贴板"); edge: "bottom" }
                        }
                    }
                    Rectangle {
                        visible: codeRow.modelData.code !== view.codes[view.codes.length - 1].code
                        width: parent.width; height: 1; color: VelorPalette.hairline
                    }
                }
            }
        }
    }
}
