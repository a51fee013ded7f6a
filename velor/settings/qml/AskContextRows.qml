import QtQuick
import QtQuick.Layouts
import Velor

// The rows of the context section: location and calendar (a badge while the permission is
// missing, then the switch; where the system says why it is missing, that reason in place of the
// detail, and a switch no click can turn on is disabled), the window picture (while the server
// offers it) and the clipboard, which is always used and shows the tag "自动".
ColumnLayout {
    id: rows
    property SettingsPageModel model

    Layout.fillWidth: true
    spacing: 0

    component Badge: Text {
        visible: text.length > 0
        textFormat: Text.PlainText
        font.pixelSize: VelorPalette.calloutSize
    }

    SettingsRow {
        objectName: "locationRow"
        title: L10n.format("位置")
        detail: L10n.follow(rows.model.locationNote || L10n.format("用于回答天气、附近、地址"))
        Badge {
            objectName: "locationBadge"
            Layout.alignment: Qt.AlignVCenter
            text: L10n.follow(rows.model.locationBadge)
            color: rows.model.locationPermission === "notDetermined" ? VelorPalette.secondaryText : VelorPalette.warningText
        }
        SettingsToggle {
            objectName: "locationSwitch"
            Layout.alignment: Qt.AlignVCenter
            enabled: rows.model.locationSwitchUsable
            text: L10n.format("位置")
            on: rows.model.locationEnabled
            onToggledTo: value => rows.model.setLocationEnabled(value)
        }
    }
    SettingsRow {
        objectName: "calendarRow"
        title: L10n.format("日程")
        detail: L10n.follow(rows.model.calendarNote || rows.model.calendarDetail)
        Badge {
            objectName: "calendarBadge"
            Layout.alignment: Qt.AlignVCenter
            text: L10n.follow(rows.model.calendarBadge)
            color: rows.model.calendarBadgeWarning ? VelorPalette.warningText : VelorPalette.secondaryText
        }
        SettingsToggle {
            objectName: "calendarSwitch"
            Layout.alignment: Qt.AlignVCenter
            enabled: rows.model.calendarSwitchUsable
            text: L10n.format("日程")
            on: rows.model.calendarEnabled
            onToggledTo: value => rows.model.setCalendarEnabled(value)
        }
    }
    SettingsRow {
        objectName: "appContextRow"
        visible: rows.model.appContextShown
        title: L10n.format("自动获取 APP 上下文")
        detail: L10n.format("截取当前窗口作参考")
        SettingsToggle {
            objectName: "appContextSwitch"
            text: L10n.format("自动获取 APP 上下文")
            on: rows.model.appContextEnabled
            onToggledTo: value => rows.model.setAppContextEnabled(value)
        }
    }
    SettingsRow {
        objectName: "clipboardRow"
        title: L10n.format("剪贴板")
        detail: L10n.format("复制的内容会被自动参考")
        Rectangle {
            objectName: "clipboardTag"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: tag.implicitWidth + 20
            implicitHeight: tag.implicitHeight + 10
            radius: height / 2
            color: VelorPalette.subtleFill
            Text {
                id: tag
                anchors.centerIn: parent
                text: qsTr("自动")
                textFormat: Text.PlainText
                font.pixelSize: VelorPalette.calloutSize
                font.weight: Font.Medium
                color: VelorPalette.secondaryText
            }
        }
    }
}
