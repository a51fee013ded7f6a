import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velor

// The soul picker: a 260-px popover above the sidebar's soul button listing the built-in souls,
// then the user's own under their caption, with the active one marked (the default persona when
// none is active) and a spinner on the one being saved. Choosing a soul closes the popover first,
// then makes it active (also when it already is); the footer opens the souls page or refreshes.
// It holds the keyboard while open: the focus comes to the active soul's row, ↑ and ↓ go from row
// to row, Tab reaches the footer too, Escape closes it and the focus goes back to its button.
Popup {
    id: picker
    objectName: "soulPicker"
    property QtObject soulsStore
    property QtObject router
    readonly property var systemSouls: soulsStore ? soulsStore.systemSouls : []
    readonly property var customSouls: soulsStore ? soulsStore.customSouls : []
    readonly property string activeId: soulsStore ? soulsStore.activeId : ""
    readonly property string savingId: soulsStore ? soulsStore.savingId : ""
    readonly property string defaultSoulId: "system.natural"

    readonly property ModalFocus keyboard: ModalFocus { popup: picker; initialFocus: picker.activeRow() }

    // The rows in their order on screen.
    function rows() {
        const found = []
        for (const repeater of [systemRows, customRows]) {
            for (let i = 0; i < repeater.count; ++i)
                found.push(repeater.itemAt(i))
        }
        return found
    }
    function activeRow() {
        const list = rows()
        return list.find(row => row.isActive) || list[0] || null
    }
    // ↑ and ↓ from the row with the focus to the one before or after it, not past the ends.
    function step(delta) {
        const list = rows()
        const at = list.findIndex(row => row.activeFocus)
        const next = at < 0 ? list[0] : list[Math.max(0, Math.min(list.length - 1, at + delta))]
        if (next)
            next.forceActiveFocus(delta > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    function isActive(soul) {
        return activeId.length > 0 ? activeId === soul.id : soul.id === defaultSoulId
    }
    // The popover closes first, then the soul is saved. Both after the click's delivery ends, so
    // the release does not reach the sidebar under a popover already gone.
    function choose(soul) {
        Qt.callLater(function() {
            picker.close()
            if (picker.soulsStore)
                picker.soulsStore.startSetActive(soul.id)
        })
    }

    width: 260
    padding: 12
    // Centred over the button, kept 8 px inside the window.
    x: parent ? (parent.width - width) / 2 : 0
    y: -height - 8
    margins: 8
    // Transient: a click outside closes it (and goes no further), nothing under it takes clicks.
    modal: true
    dim: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    background: Item {
        SoftShadow {
            anchors.fill: parent
            anchors.margins: -margin
            anchors.topMargin: -margin + 4
            anchors.bottomMargin: -margin - 4
            margin: 24
            radius: 12
            blurRadius: 12
            color: Qt.rgba(0, 0, 0, VelorPalette.dark ? 0.3 : 0.14)
            Accessible.ignored: true
        }
        CardBackground { anchors.fill: parent; cornerRadius: 12 }
    }

    contentItem: Item {
        implicitWidth: column.implicitWidth
        implicitHeight: column.implicitHeight
        Keys.onUpPressed: picker.step(-1)
        Keys.onDownPressed: picker.step(1)
        // Clicks inside the popover stop here, never at the sidebar under it.
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
        ColumnLayout {
            id: column
            anchors.fill: parent
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    text: qsTr("选择有趣的灵魂")
                    textFormat: Text.PlainText
                    font.pixelSize: VelorPalette.headlineSize
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
                Item { Layout.fillWidth: true }
                BusyIndicator {
                    objectName: "soulsLoading"
                    visible: picker.soulsStore !== null && picker.soulsStore.isLoading
                    running: visible
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4

                Text {
                    objectName: "noSouls"
                    visible: picker.systemSouls.length === 0 && picker.customSouls.length === 0
                    Layout.fillWidth: true
                    Layout.minimumHeight: 48
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: qsTr("暂无灵魂")
                    textFormat: Text.PlainText
                    font.pixelSize: VelorPalette.calloutSize
                    color: VelorPalette.secondaryText
                }
                Repeater {
                    id: systemRows
                    model: picker.systemSouls
                    delegate: SoulPickerRow {
                        required property var modelData
                        Layout.fillWidth: true
                        soul: modelData
                        isActive: picker.isActive(modelData)
                        isSaving: picker.savingId.length > 0 && picker.savingId === modelData.id
                        onChosen: picker.choose(modelData)
                    }
                }
                Rectangle {
                    objectName: "customDivider"
                    visible: picker.customSouls.length > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    implicitHeight: 1
                    color: VelorPalette.hairline
                }
                Text {
                    objectName: "customCaption"
                    visible: picker.customSouls.length > 0
                    Layout.leftMargin: 8
                    Layout.rightMargin: 8
                    Layout.topMargin: 2
                    text: qsTr("自定义灵魂")
                    textFormat: Text.PlainText
                    font.pixelSize: VelorPalette.captionSize
                    font.weight: Font.Medium
                    color: VelorPalette.secondaryText
                }
                Repeater {
                    id: customRows
                    model: picker.customSouls
                    delegate: SoulPickerRow {
                        required property var modelData
                        Layout.fillWidth: true
                        soul: modelData
                        isActive: picker.isActive(modelData)
                        isSaving: picker.savingId.length > 0 && picker.savingId === modelData.id
                        onChosen: picker.choose(modelData)
                    }
                }
            }

            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: VelorPalette.hairline }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                PlainButton {
                    objectName: "customSoulsButton"
                    Accessible.name: qsTr("自定义灵魂")
                    ringRadius: 4
                    onClicked: Qt.callLater(function() {
                        if (picker.router)
                            picker.router.selection = "souls"
                        picker.close()
                    })
                    implicitWidth: customLabel.implicitWidth
                    implicitHeight: customLabel.implicitHeight + 4
                    TitleAndIconLabel {
                        id: customLabel
                        anchors.verticalCenter: parent.verticalCenter
                        title: qsTr("自定义灵魂")
                        systemImage: "plus"
                    }
                    VelorPointingHand {}
                    InstantTooltip { text: qsTr("打开自定义灵魂"); edge: "top" }
                }
                Item { Layout.fillWidth: true }
                PlainButton {
                    objectName: "refreshSoulsButton"
                    Accessible.name: qsTr("刷新")
                    ringRadius: 11
                    onClicked: if (picker.soulsStore) picker.soulsStore.startRefresh()
                    implicitWidth: 22
                    implicitHeight: 22
                    VelorSymbol { anchors.centerIn: parent; symbol: "arrow.clockwise"; size: 14; color: VelorPalette.secondaryText }
                    VelorPointingHand {}
                    InstantTooltip { text: qsTr("刷新"); edge: "top" }
                }
            }
        }
    }
}
