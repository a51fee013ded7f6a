import QtQuick
import QtQuick.Layouts
import Velor

// One settings row: the label on the left, the row's control (its children) on the right, 24 px
// apart, top-aligned, 11 px above and below. A disabled row is drawn at 0.38 and does not react.
RowLayout {
    id: row
    property string title
    property string detail
    property bool disabled: false
    default property alias control: trailing.data

    Layout.fillWidth: true
    Layout.topMargin: 11
    Layout.bottomMargin: 11
    spacing: 24
    opacity: disabled ? 0.38 : 1
    enabled: !disabled

    SettingsRowLabel {
        Layout.alignment: Qt.AlignTop
        title: row.title
        detail: row.detail
    }
    RowLayout {
        id: trailing
        Layout.alignment: Qt.AlignTop | Qt.AlignRight
        spacing: 10
    }
}
