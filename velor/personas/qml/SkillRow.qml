import QtQuick
import QtQuick.Controls.Basic
import Velor

// One skill of the skills page, system or the user's own (told apart by the record's owner): the
// icon tile, the name (a system skill's through the string tables), "已停用" when disabled,
// "系统" for a system skill, the description and, for the user's own, the body's first lines. A
// click on the body opens it; the more menu and the context menu offer the actions given. The more
// menu shows and takes clicks only while the card is hovered, one of its controls has keyboard
// focus, or a screen reader runs, and keeps its place otherwise.
Item {
    id: row
    property var skill: ({})
    property bool canMoveUp: false
    property bool canMoveDown: false
    property bool hasMoveUp: false
    property bool hasMoveDown: false
    property bool hasDelete: false
    signal tapped()
    signal toggled(bool enabled)
    signal moveUp()
    signal moveDown()
    signal deleteRequested()

    readonly property bool isCustom: skill.isCustom === true
    readonly property bool isHovering: hover.hovered
    readonly property bool focusInside: bodyButton.activeFocus || moreButton.activeFocus
    readonly property bool showsMore: isHovering || focusInside || SkillsMemoriesBridge.screenReaderRunning
    readonly property var entries: SkillsMemoriesBridge.skillMenuEntries(isCustom, skill.enabled === true, hasMoveUp, hasMoveDown, hasDelete)
    // The entries as menu items: a divider becomes the rule above the entry after it.
    readonly property var menuItems: {
        const items = []
        let rule = false
        for (const entry of entries) {
            if (entry === "divider") {
                rule = true
                continue
            }
            items.push({ entry: entry, divider: rule })
            rule = false
        }
        return items
    }

    objectName: "skillRow_" + (skill.id ?? "")
    width: parent ? parent.width : implicitWidth
    implicitHeight: card.implicitHeight + 36

    CardBackground { anchors.fill: parent; radius: 18 }
    HoverHandler { id: hover }

    function run(entry) {
        switch (entry) {
        case "view": case "edit": row.tapped(); break
        case "disable": row.toggled(false); break
        case "enable": row.toggled(true); break
        case "moveUp": row.moveUp(); break
        case "moveDown": row.moveDown(); break
        case "delete": row.deleteRequested(); break
        }
    }
    function entryTitle(entry) {
        switch (entry) {
        case "view": return L10n.format("查看")
        case "edit": return L10n.format("编辑")
        case "disable": return L10n.format("停用")
        case "enable": return L10n.format("启用", [], "技能")
        case "moveUp": return qsTr("上移")
        case "moveDown": return qsTr("下移")
        case "delete": return L10n.format("删除")
        }
        return ""
    }
    function entrySymbol(entry) {
        switch (entry) {
        case "view": return "eye"
        case "edit": return "pencil"
        case "disable": return "pause.circle"
        case "enable": return "checkmark.circle"
        case "moveUp": return "arrow.up"
        case "moveDown": return "arrow.down"
        case "delete": return "trash"
        }
        return ""
    }
    function entryEnabled(entry) {
        return entry === "moveUp" ? row.canMoveUp : entry === "moveDown" ? row.canMoveDown : true
    }

    Column {
        id: card
        x: 18; y: 18
        width: row.width - 36
        spacing: 10

        Item {
            width: parent.width
            height: Math.max(30, moreSlot.height)
            // The icon and the name open the skill as the body below does; the more menu takes
            // its own clicks.
            TapHandler { onTapped: row.tapped() }
            VelorPointingHand {}
            Rectangle {
                id: tile
                anchors.verticalCenter: parent.verticalCenter
                width: 30; height: 30; radius: 9
                color: VelorPalette.subtleFill
                VelorSymbol { anchors.centerIn: parent; symbol: row.isCustom ? "scroll" : "sparkles"; size: 16; color: VelorPalette.primaryText }
            }
            Row {
                anchors.left: tile.right
                anchors.leftMargin: 10
                anchors.right: trailing.left
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Text {
                    objectName: "skillName"
                    width: Math.min(implicitWidth, parent.width - (badge.visible ? badge.width + 10 : 0))
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.follow(SkillsMemoriesBridge.skillText(row.skill, "name"))
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: VelorPalette.headlineSize
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
                Rectangle {
                    id: badge
                    objectName: "disabledBadge"
                    visible: row.skill.enabled !== true
                    anchors.verticalCenter: parent.verticalCenter
                    width: badgeText.implicitWidth + 16
                    height: badgeText.implicitHeight + 8
                    radius: height / 2
                    color: VelorPalette.subtleFill
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: qsTr("已停用")
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: VelorPalette.secondaryText
                    }
                }
            }
            Row {
                id: trailing
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Text {
                    objectName: "systemTag"
                    visible: !row.isCustom
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("系统")
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: VelorPalette.secondaryText
                }
                Item {
                    id: moreSlot
                    objectName: "moreSlot"
                    width: moreButton.width
                    height: moreButton.height
                    opacity: row.showsMore ? 1 : 0
                    RowMoreMenu {
                        id: moreButton
                        objectName: "moreButton"
                        entryName: L10n.follow(SkillsMemoriesBridge.skillText(row.skill, "name"))
                        focusPolicy: Qt.StrongFocus
                        Accessible.ignored: !row.showsMore
                        Instantiator {
                            model: row.menuItems
                            delegate: VelorMenuItem {
                                required property var modelData
                                objectName: "menu_" + modelData.entry
                                divider: modelData.divider
                                destructive: modelData.entry === "delete"
                                text: row.entryTitle(modelData.entry)
                                systemImage: row.entrySymbol(modelData.entry)
                                enabled: row.entryEnabled(modelData.entry)
                                onTriggered: row.run(modelData.entry)
                            }
                            onObjectAdded: (index, object) => moreButton.menu.insertItem(index, object)
                            onObjectRemoved: (index, object) => moreButton.menu.removeItem(object)
                        }
                    }
                    HiddenControlGuard { shown: row.showsMore }
                }
            }
        }

        PlainButton {
            id: bodyButton
            objectName: "bodyButton"
            width: parent.width
            implicitHeight: bodyColumn.implicitHeight
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            Accessible.name: L10n.follow(SkillsMemoriesBridge.skillText(row.skill, "name"))
            background: null
            ringRadius: 10
            contentItem: Column {
                id: bodyColumn
                spacing: 10
                Text {
                    objectName: "skillDescription"
                    width: parent.width
                    text: L10n.follow(SkillsMemoriesBridge.skillText(row.skill, "description"))
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: VelorPalette.secondaryText
                }
                Rectangle {
                    objectName: "bodyPreview"
                    visible: SkillsMemoriesBridge.showsBodyPreview(row.skill)
                    width: parent.width
                    height: visible ? preview.implicitHeight + 24 : 0
                    radius: 12
                    color: VelorPalette.subtleFill
                    Text {
                        id: preview
                        x: 12; y: 12
                        width: parent.width - 24
                        text: row.skill.body ?? ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 4
                        elide: Text.ElideRight
                        font.family: SkillsMemoriesBridge.fixedFontFamily
                        font.pixelSize: VelorPalette.calloutSize
                        color: VelorPalette.secondaryText
                    }
                }
            }
            onClicked: row.tapped()
            VelorPointingHand {}
            InstantTooltip { text: row.isCustom ? L10n.format("编辑技能") : L10n.format("查看技能") }
        }
    }

    RowContextMenu { moreMenu: moreButton }
}
