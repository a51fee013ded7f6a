import QtQuick
import QtQuick.Layouts
import Velor

// The about page's rows: the product with its version and wordmark, the web site with "打开",
// and the update status with "检查更新".
ColumnLayout {
    id: about
    property SettingsPageModel model

    objectName: "aboutSection"
    Layout.fillWidth: true
    spacing: 0

    SettingsRow {
        objectName: "aboutProductRow"
        title: "Velor"
        detail: L10n.follow(about.model.versionLine)
        TemplateImage {
            name: "wordmark"
            size: Qt.size(90, 26)
            color: VelorPalette.primaryText
        }
    }
    SettingsRow {
        objectName: "aboutSiteRow"
        title: L10n.format("官网")
        detail: about.model.siteAddress
        CapsuleButton {
            objectName: "openWebsiteButton"
            text: qsTr("打开")
            onClicked: about.model.openWebsite()
        }
    }
    SettingsRow {
        objectName: "aboutUpdateRow"
        title: L10n.format("检查更新")
        detail: L10n.follow(about.model.updateStatus)
        CapsuleButton {
            objectName: "checkForUpdatesButton"
            text: qsTr("检查更新")
            onClicked: about.model.checkForUpdates()
        }
    }
    LinkFailureNotice { place: "updates"; Layout.fillWidth: true; Layout.bottomMargin: 8 }
}
