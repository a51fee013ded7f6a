import QtQuick
import QtQuick.Controls.Basic
import Velor

// "反馈问题" for one history entry: a 600 × 680 sheet with a title bar ("取消", also Escape, drops
// the draft) over the feedback form for that entry, which scrolls under the bar. A successful
// submission dismisses the sheet, then the history page shows its notice.
Sheet {
    id: sheet
    property FeedbackFormModel form: null

    sheetWidth: 600
    sheetHeight: 680
    visible: form !== null
    background: Rectangle { radius: 12; color: VelorPalette.sheetBackground; border.color: VelorPalette.hairline }

    contentItem: FocusScope {
        focus: true
        Keys.onEscapePressed: FeedbackSheetPresenter.dismiss()
        Shortcut {
            sequence: "Escape"
            // The record picker over the form takes its own Escape.
            enabled: sheet.visible && sheet.form !== null && !sheet.form.pickingRecord
            onActivated: FeedbackSheetPresenter.dismiss()
        }

        Column {
            anchors.fill: parent
            spacing: 0

            Item {
                width: parent.width
                height: Math.max(title.implicitHeight, cancel.implicitHeight) + 32
                Text {
                    id: title
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("反馈问题")
                    textFormat: Text.PlainText
                    font.pixelSize: VelorPalette.headlineSize
                    font.weight: Font.Bold
                    color: VelorPalette.primaryText
                }
                CapsuleButton {
                    id: cancel
                    objectName: "sheetCancelButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    implicitHeight: 28
                    text: L10n.format("取消")
                    onClicked: FeedbackSheetPresenter.dismiss()
                }
            }
            Rectangle { width: parent.width; height: 1; color: VelorPalette.hairline }

            VelorScrollView {
                id: scroll
                objectName: "sheetScroll"
                width: parent.width
                height: parent.height - y
                Item {
                    width: scroll.availableWidth
                    implicitHeight: formView.implicitHeight + 48
                    // Made with the sheet's form, so that the view never makes a form of its own.
                    Loader {
                        id: formView
                        x: 24
                        y: 24
                        width: parent.width - 48
                        active: sheet.form !== null
                        sourceComponent: FeedbackView {
                            objectName: "sheetForm"
                            form: sheet.form
                            bottomMargin: 0
                        }
                    }
                }
            }
        }
    }
}
