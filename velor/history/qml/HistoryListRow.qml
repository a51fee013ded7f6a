import QtQuick
import QtQuick.Controls.Basic
import Velor

// One history entry inside its day's card: the kind icon, the header line (time, verb chip,
// source, failure chip, actions), the text (five lines; a tap opens the detail when it may be
// cut) and the input line. The view-result button and the copy/more cluster show, take clicks and
// are exposed to assistive technology only on hover, with keyboard focus in one of them, or while
// a screen reader runs; the retry control and the copied mark always show.
Item {
    id: row
    // One row of HistoryRowsModel (its roles), and the page that acts on it.
    required property var entry
    required property HistoryPageModel page

    // What a screen reader hears of the entry after the name of each of its buttons.
    readonly property string entryName: (entry.text || "").slice(0, 80)
    readonly property bool hovering: hover.hovered
    readonly property bool focusInside: viewResult.activeFocus || copyButton.activeFocus || moreButton.activeFocus
    readonly property bool showsActions: hovering || focusInside || page.screenReaderRunning

    implicitHeight: layout.implicitHeight + 28
    Accessible.role: Accessible.ListItem
    Accessible.name: entry.text

    HoverHandler { id: hover }

    Row {
        id: layout
        x: 16; y: 14
        width: parent.width - 32
        spacing: 12

        VelorSymbol {
            objectName: "kindIcon"
            y: 5
            width: 20
            size: 13
            symbol: row.entry.symbol
            color: VelorPalette.secondaryText
        }

        Column {
            width: parent.width - 32
            spacing: 12

            // Header line
            Item {
                width: parent.width
                height: Math.max(header.height, actions.height)
                Row {
                    id: header
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Text {
                        objectName: "time"
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.entry.timeText
                        font.pixelSize: 10
                        color: VelorPalette.secondaryText
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: verbText.implicitWidth + 14; height: verbText.implicitHeight + 6
                        radius: height / 2
                        color: VelorPalette.macSubtleFill
                        Text {
                            id: verbText
                            objectName: "verb"
                            anchors.centerIn: parent
                            text: row.entry.verb
                            textFormat: Text.PlainText
                            font.pixelSize: VelorPalette.captionSize
                            font.weight: Font.Medium
                            color: VelorPalette.secondaryText
                        }
                    }
                    Text {
                        objectName: "sourceLabel"
                        visible: row.entry.sourceLabel !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.entry.sourceLabel
                        textFormat: Text.PlainText
                        font.pixelSize: VelorPalette.captionSize
                        color: VelorPalette.secondaryText
                    }
                    Rectangle {
                        objectName: "failureChip"
                        visible: row.entry.failed
                        anchors.verticalCenter: parent.verticalCenter
                        width: failText.implicitWidth + 14; height: failText.implicitHeight + 6
                        radius: height / 2
                        color: Qt.rgba(1, 0.23, 0.19, 0.12)
                        Text {
                            id: failText
                            anchors.centerIn: parent
                            text: L10n.format("失败")
                            font.pixelSize: VelorPalette.captionSize
                            font.weight: Font.Medium
                            color: "#FF3B30"
                        }
                    }
                }

                Row {
                    id: actions
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6

                    PlainButton {
                        id: viewResult
                        objectName: "viewResultButton"
                        visible: row.entry.viewResultTitle !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        opacity: row.showsActions ? 1 : 0
                        Accessible.name: row.entry.viewResultTitle
                        Accessible.ignored: !row.showsActions
                        focusPolicy: Qt.TabFocus
                        implicitWidth: viewLabel.implicitWidth + 20
                        implicitHeight: viewLabel.implicitHeight + 12
                        background: Rectangle { radius: 8; color: VelorPalette.macSubtleFill }
                        contentItem: Item {
                            TitleAndIconLabel {
                                id: viewLabel
                                anchors.centerIn: parent
                                title: row.entry.viewResultTitle
                                systemImage: row.entry.viewResultSymbol
                            }
                        }
                        onClicked: row.page.openDetail(row.entry.logId)
                        VelorPointingHand {}
                        HiddenControlGuard { shown: row.showsActions }
                    }

                    BusyIndicator {
                        objectName: "retrySpinner"
                        visible: row.entry.retrying
                        running: visible
                        width: 16; height: 16
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    PlainButton {
                        objectName: "retryButton"
                        visible: !row.entry.retrying && row.entry.canRetry
                        Accessible.name: L10n.format("重试")
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: retryLabel.implicitWidth
                        implicitHeight: retryLabel.implicitHeight + 4
                        contentItem: Item {
                            TitleAndIconLabel {
                                id: retryLabel
                                anchors.centerIn: parent
                                title: L10n.format("重试")
                                systemImage: "arrow.clockwise"
                            }
                        }
                        background: null
                        onClicked: row.page.retry(row.entry.logId)
                        VelorPointingHand {}
                        InstantTooltip { text: L10n.format("用暂存的录音重新提交"); edge: "bottom" }
                    }
                    Text {
                        objectName: "copiedMark"
                        visible: row.entry.copied
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.format("已复制")
                        font.pixelSize: VelorPalette.captionSize
                        color: VelorPalette.secondaryText
                    }

                    Item {
                        objectName: "hoverCluster"
                        anchors.verticalCenter: parent.verticalCenter
                        width: cluster.width
                        height: cluster.height
                        opacity: row.showsActions ? 1 : 0
                        HiddenControlGuard { shown: row.showsActions }
                        Row {
                            id: cluster
                            spacing: 4

                            PlainButton {
                                id: copyButton
                                objectName: "copyButton"
                                width: 24; height: 24
                                focusPolicy: Qt.TabFocus
                                enabled: row.entry.copyEnabled
                                Accessible.name: L10n.format("复制")
                                Accessible.description: row.entryName
                                // An ignored item's children stay exposed: each control hides itself.
                                Accessible.ignored: !row.showsActions
                                background: null
                                contentItem: Item {
                                    VelorSymbol {
                                        anchors.centerIn: parent
                                        symbol: "square.on.square"
                                        size: 12
                                        color: VelorPalette.secondaryText
                                        opacity: copyButton.enabled ? 1 : 0.4
                                    }
                                }
                                onClicked: row.page.copy(row.entry.logId)
                                VelorPointingHand {}
                                InstantTooltip { text: L10n.format("复制"); edge: "bottom" }
                            }
                            RowMoreMenu {
                                id: moreButton
                                objectName: "moreButton"
                                entryName: row.entryName
                                focusPolicy: Qt.TabFocus
                                Accessible.ignored: !row.showsActions
                                Instantiator {
                                    model: row.entry.menuEntries
                                    delegate: VelorMenuItem {
                                        required property var modelData
                                        objectName: "menu_" + modelData.action
                                        text: modelData.title
                                        systemImage: modelData.symbol
                                        divider: modelData.dividerBefore
                                        destructive: modelData.action === "delete"
                                        onTriggered: row.runMenuAction(modelData.action)
                                    }
                                    onObjectAdded: (index, object) => moreButton.menu.insertItem(index, object)
                                    onObjectRemoved: (index, object) => moreButton.menu.removeItem(object)
                                }
                            }
                        }
                    }
                }
            }

            // Main text: five lines; a tap opens the detail only when the text may be cut, and so
            // does Return or Space once Tab has brought the keyboard to it.
            TextEdit {
                id: mainText
                objectName: "mainText"
                activeFocusOnTab: row.entry.longText
                width: parent.width
                text: row.entry.text
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: 13
                color: VelorPalette.primaryText
                clip: true
                height: Math.min(implicitHeight, fontMetrics.lineSpacing * 5 + 2)
                FontMetrics { id: fontMetrics; font.pixelSize: 13 }
                TapHandler {
                    objectName: "textTap"
                    onTapped: row.openLongText()
                }
                Keys.onReturnPressed: row.openLongText()
                Keys.onEnterPressed: row.openLongText()
                Keys.onSpacePressed: row.openLongText()
            }

            TextEdit {
                objectName: "inputLine"
                visible: row.entry.inputLine !== ""
                width: parent.width
                text: row.entry.inputLine
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.pixelSize: VelorPalette.calloutSize
                color: VelorPalette.secondaryText
                clip: true
                height: Math.min(implicitHeight, inputMetrics.lineSpacing * 2 + 2)
                FontMetrics { id: inputMetrics; font.pixelSize: VelorPalette.calloutSize }
            }
        }
    }

    function openLongText() {
        if (entry.longText)
            page.openDetail(entry.logId)
    }

    // The row's ring while the keyboard is on its text (the text itself clips what lies outside it).
    FocusRing { anchors.margins: 2; shown: mainText.activeFocus }

    function runMenuAction(action) {
        if (action === "retry")
            page.retry(entry.logId)
        else if (action === "saveAudio")
            page.saveRecording(entry.logId)
        else if (action === "report")
            page.reportFromRow(entry.logId)
        else if (action === "delete")
            page.deleteEntry(entry.logId)
    }

    RowContextMenu { moreMenu: moreButton }
}
