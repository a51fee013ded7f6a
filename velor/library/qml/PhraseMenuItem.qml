import QtQuick
import Velor

// One entry of a phrase row's menus, from its action ({action, enabled}).
VelorMenuItem {
    id: item
    property var entry: ({})
    readonly property string actionName: entry.action ?? ""

    objectName: "menu_" + actionName
    enabled: entry.enabled !== false
    divider: actionName === "delete"
    destructive: actionName === "delete"
    text: {
        switch (actionName) {
        case "copy": return L10n.format("复制")
        case "edit": return L10n.format("编辑")
        case "top": return qsTr("置顶")
        case "up": return qsTr("上移")
        case "down": return qsTr("下移")
        case "select": return L10n.format("选择")
        case "delete": return L10n.format("删除")
        }
        return ""
    }
    systemImage: {
        switch (actionName) {
        case "copy": return "square.on.square"
        case "edit": return "pencil"
        case "top": return "arrow.up.to.line"
        case "up": return "arrow.up"
        case "down": return "arrow.down"
        case "select": return "checkmark.circle"
        case "delete": return "trash"
        }
        return ""
    }
}
