import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velor

// The settings page: the 220-px sidebar (settings, about, help and feedback, release notes) and
// the detail column with the destination's header (30 px bold title, subtitle) over its scrolling
// content, at most 820 px wide. The settings destination lists the sections whose conditions
// hold; the rows of the language, captions, dictation, audio and application sections sit in
// their sections' slots. Appearing reloads the page's states; disappearing, a new destination and
// the window losing the keyboard end a shortcut capture; the window becoming active re-reads the
// permissions.
Item {
    id: page
    objectName: "settingsPage"
    property QtObject rootState
    readonly property SettingsPageModel model: settings
    // While a shortcut is being captured, Escape belongs to the capture, not to the window.
    readonly property bool holdsEscape: settings.capturing
    // Set by a rounded card that shows the page from its top edge: the backgrounds' top corners
    // are rounded by this much so they stay inside the card's.
    property real topCornerRadius: 0

    SettingsPageModel { id: settings; rootState: page.rootState }

    Component.onCompleted: settings.refreshOnAppear()
    Component.onDestruction: settings.disappeared()
    onVisibleChanged: if (!visible) settings.disappeared()
    readonly property bool windowActive: Window.active
    onWindowActiveChanged: settings.sceneActiveChanged(windowActive)

    // A fill whose top corners follow `topCornerRadius` (the right one too unless `squareRight`);
    // the rounded shape runs past the clipped edges, so the others stay square.
    component TopRoundedFill: Item {
        property color fill
        property bool squareRight: false
        clip: page.topCornerRadius > 0
        Rectangle {
            width: parent.width + (parent.squareRight ? radius : 0)
            height: parent.height + radius
            radius: page.topCornerRadius
            color: parent.fill
        }
    }

    TopRoundedFill { anchors.fill: parent; fill: VelorPalette.macPageBackground }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Sidebar, above the detail column: an entry's tooltip may reach over the column's edge.
        Item {
            objectName: "settingsSidebar"
            z: 1
            Layout.preferredWidth: 220
            Layout.fillHeight: true
            TopRoundedFill {
                anchors.fill: parent
                squareRight: true
                fill: Qt.rgba(VelorPalette.subtleFill.r, VelorPalette.subtleFill.g, VelorPalette.subtleFill.b,
                              VelorPalette.subtleFill.a * 0.55)
            }
            Rectangle {
                anchors.right: parent.right
                width: 0.5
                height: parent.height
                color: VelorPalette.hairline
                opacity: 0.65
            }
            ColumnLayout {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                anchors.topMargin: 22
                anchors.bottomMargin: 18
                spacing: 8
                // A fixed count keeps the entries (and their hover state) across changes.
                Repeater {
                    model: 4
                    delegate: ColumnLayout {
                        required property int index
                        readonly property var modelData: L10n.follow(settings.sidebarEntries[index])
                        Layout.fillWidth: true
                        spacing: 0
                        SettingsSidebarEntry {
                            Layout.fillWidth: true
                            data_: modelData
                            onClicked: settings.activate(modelData.key)
                        }
                        Rectangle {
                            visible: !!modelData.dividerAfter
                            Layout.fillWidth: true
                            Layout.topMargin: 6
                            Layout.bottomMargin: 6
                            implicitHeight: 1
                            color: VelorPalette.hairline
                        }
                    }
                }
                // A web page of the sidebar that did not open: why, and its address to copy.
                TextEdit {
                    objectName: "openFailureNotice"
                    visible: text.length > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: settings.openFailure
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: VelorPalette.captionSize
                    color: VelorPalette.warningText
                }
                // The user group (the help entry while the feedback form is off) that did not open.
                LinkFailureNotice { place: "userGroup"; Layout.fillWidth: true; Layout.topMargin: 8 }
                Item { Layout.fillHeight: true }
            }
        }

        // Detail column
        ColumnLayout {
            objectName: "settingsDetail"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ColumnLayout {
                Layout.leftMargin: 34
                Layout.rightMargin: 34
                Layout.topMargin: 26
                Layout.bottomMargin: 22
                spacing: 8
                Text {
                    objectName: "settingsPageTitle"
                    text: L10n.follow(settings.pageTitle)
                    textFormat: Text.PlainText
                    font.pixelSize: 30
                    font.weight: Font.Bold
                    color: VelorPalette.primaryText
                }
                Text {
                    objectName: "settingsPageSubtitle"
                    visible: text.length > 0
                    text: L10n.follow(settings.pageSubtitle)
                    textFormat: Text.PlainText
                    font.pixelSize: VelorPalette.captionSize
                    color: VelorPalette.secondaryText
                }
            }

            VelorScrollView {
                id: scroll
                objectName: "settingsScroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: availableWidth

                ColumnLayout {
                    id: column
                    x: 34
                    width: Math.min(820, scroll.availableWidth - 68)
                    spacing: 30

                    Loader {
                        objectName: "settingsSections"
                        Layout.fillWidth: true
                        active: settings.selection === "settings"
                        visible: active
                        sourceComponent: sectionList
                    }
                    Loader {
                        Layout.fillWidth: true
                        active: settings.selection === "about"
                        visible: active
                        sourceComponent: SettingsAbout { model: settings }
                    }
                    // A fresh blank form each visit; nothing while the form is switched off.
                    Loader {
                        objectName: "feedbackSlot"
                        Layout.fillWidth: true
                        active: settings.selection === "feedback" && settings.feedbackFormOn
                        visible: active
                        source: active ? "qrc:/Velor/feedback/qml/FeedbackView.qml" : ""
                    }
                    Item { implicitHeight: 4 }
                }
            }
        }
    }

    Component {
        id: sectionList
        ColumnLayout {
            spacing: 30
            Repeater {
                model: L10n.follow(settings.sections)
                delegate: SettingsSection {
                    id: section
                    required property var modelData
                    objectName: "settingsSection_" + modelData.key
                    title: modelData.title
                    symbol: modelData.symbol

                    // One row per offered action, kept while only its state changes.
                    Repeater {
                        model: section.modelData.key === "shortcuts" ? settings.shortcutRows.length : 0
                        delegate: SettingsShortcutRow {
                            required property int index
                            entry: L10n.follow(settings.shortcutRows[index] || ({}))
                            model: settings
                        }
                    }
                    // The rows of the language, captions, dictation, audio and application sections
                    // and the dictation-context row, before the speaker-focus view.
                    Loader {
                        objectName: "rowsSlot_" + section.modelData.key
                        Layout.fillWidth: true
                        active: ["language", "captions", "onDeviceDictation", "recognition", "dictationText", "audio",
                                 "application"].includes(section.modelData.key)
                        visible: active
                        sourceComponent: SettingsSectionRows { model: settings; sectionKey: section.modelData.key }
                    }
                    Loader {
                        Layout.fillWidth: true
                        active: section.modelData.key === "recognition" && settings.speakerFocusShown
                        visible: active
                        source: active ? "qrc:/Velor/speech/qml/SpeakerFocusSettingsRow.qml" : ""
                    }
                    Loader {
                        Layout.fillWidth: true
                        active: section.modelData.key === "context"
                        visible: active
                        sourceComponent: AskContextRows { model: settings }
                    }
                }
            }
        }
    }
}
