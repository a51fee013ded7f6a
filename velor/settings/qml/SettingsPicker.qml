import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velor

// The pop-up picker of a settings row: 224 px wide, the chosen option's text and an up-down
// chevron on the quiet fill; a click opens the options in the design system's menu (in the
// appearance's colours), the chosen one checked. `options` are
// {value, title}; `picked(value)` reports a choice other than the current one. The keyboard
// reaches it with Tab; Space or Return opens the menu on the chosen option, the arrows move, Return
// takes one and Escape closes it, the focus back on the picker. A screen reader hears it as a
// combo box named for its row, its description the chosen option, which the menu marks checked.
PlainButton {
    id: picker
    property var options: []
    property string selection
    property string accessibleName
    signal picked(string value)

    readonly property string currentTitle: {
        for (const option of options) {
            if (option.value === selection)
                return option.title
        }
        return ""
    }

    implicitWidth: 224
    implicitHeight: 26
    ringRadius: 9
    Accessible.role: Accessible.ComboBox
    Accessible.name: accessibleName
    Accessible.description: currentTitle

    Rectangle {
        anchors.fill: parent
        radius: 7
        color: VelorPalette.subtleFill
    }
    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 8
        spacing: 6
        Text {
            objectName: "pickerTitle"
            Layout.fillWidth: true
            text: picker.currentTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            color: VelorPalette.primaryText
        }
        VelorSymbol {
            symbol: "chevron.up.chevron.down"
            size: 11
            color: VelorPalette.secondaryText
        }
    }
    onClicked: menu.opened ? menu.close() : menu.popupBelow(picker)
    VelorPointingHand {}

    VelorMenu {
        id: menu
        objectName: "pickerMenu"
        width: picker.width
        // The keyboard starts on the chosen option.
        onOpened: menu.currentIndex = picker.options.findIndex(option => option.value === picker.selection)
        Instantiator {
            model: picker.options
            delegate: VelorMenuItem {
                required property var modelData
                text: modelData.title
                systemImage: modelData.value === picker.selection ? "checkmark" : ""
                Accessible.checkable: true
                Accessible.checked: modelData.value === picker.selection
                onTriggered: if (modelData.value !== picker.selection) picker.picked(modelData.value)
            }
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }
}
