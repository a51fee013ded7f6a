import QtQuick
import QtQuick.Controls.Basic
import Velor

// Every shared component of the design system, for screenshots in both appearances. Each
// component sits in a cell whose objectName names the screenshot file.
Rectangle {
    id: gallery
    width: 1100
    height: 1500
    color: MacPalette.windowBackground
    property real counted: 1234.5

    Flow {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        component Cell: Rectangle {
            default property alias content: holder.data
            width: Math.max(holder.childrenRect.width + 32, 120)
            height: holder.childrenRect.height + 32
            color: MacPalette.pageBackground
            border.color: MacPalette.contentBorder
            Item { id: holder; x: 16; y: 16; width: childrenRect.width; height: childrenRect.height }
        }

        Cell {
            objectName: "palette"
            Grid {
                columns: 3
                spacing: 8
                Repeater {
                    model: ["pageBackground", "card", "hairline", "subtleFill", "faintFill", "ink", "onInk", "windowBackground", "contentBorder"]
                    delegate: Column {
                        required property string modelData
                        spacing: 4
                        Rectangle { width: 96; height: 40; radius: 6; color: MacPalette[modelData]; border.color: "#888888"; border.width: 1 }
                        Text { text: modelData; font.pixelSize: 10; color: MacPalette.secondaryText }
                    }
                }
            }
        }
        Cell {
            objectName: "MacCapsuleButton"
            Row {
                spacing: 8
                MacCapsuleButton { text: "继续"; primary: true }
                MacCapsuleButton { text: "取消" }
                MacCapsuleButton { text: "分享"; symbol: "square.and.arrow.up" }
                MacCapsuleButton { text: "停用"; enabled: false }
                MacCapsuleButton { text: "永久注销"; primary: true; destructive: true }
            }
        }
        Cell {
            objectName: "MacHoverFill"
            Row {
                spacing: 8
                Item {
                    objectName: "hoverTarget"
                    width: 140; height: 32
                    MacHoverFill { anchors.fill: parent; cornerRadius: 8 }
                    Text { anchors.centerIn: parent; text: "悬停的行"; color: MacPalette.primaryText }
                }
                Item {
                    width: 140; height: 32
                    MacHoverFill { anchors.fill: parent; cornerRadius: 8; selected: true }
                    Text { anchors.centerIn: parent; text: "选中的行"; color: MacPalette.primaryText }
                }
            }
        }
        Cell {
            objectName: "MacInstantTooltip"
            Item {
                width: 200; height: 80
                MacHeaderActionIcon {
                    objectName: "tooltipTarget"
                    y: 40
                    x: 80
                    symbol: "trash"
                    MacInstantTooltip { text: "更多"; edge: "top"; spacing: 6 }
                }
            }
        }
        Cell {
            objectName: "MacSegmentedTabs"
            MacSegmentedTabs {
                items: [{ value: "day", title: "日" }, { value: "week", title: "周" }, { value: "month", title: "月" }]
                selection: "week"
            }
        }
        Cell {
            objectName: "MacHeaderActionIcon"
            Row {
                spacing: 4
                MacHeaderActionIcon { symbol: "plus" }
                MacHeaderActionIcon { symbol: "magnifyingglass" }
                MacHeaderActionIcon { symbol: "arrow.clockwise" }
                MacHeaderActionIcon { symbol: "square.and.arrow.down" }
            }
        }
        Cell {
            objectName: "MacRowActionIcon"
            Row {
                spacing: 6
                MacRowActionIcon { symbol: "pencil" }
                MacRowActionIcon { symbol: "doc.text" }
                MacRowActionIcon { symbol: "trash"; symbolColor: MacPalette.destructive }
            }
        }
        Cell {
            objectName: "MacRowMoreMenu"
            Item {
                width: 220; height: 130
                MacRowMoreMenu {
                    id: more
                    objectName: "moreMenu"
                    MacMenuItem { text: "编辑"; systemImage: "pencil" }
                    MacMenuItem { text: "复制"; systemImage: "square.on.square" }
                    MacDeleteMenuItem { divider: true }
                }
            }
        }
        Cell {
            objectName: "MacTitleAndIconLabel"
            Column {
                spacing: 8
                MacTitleAndIconLabel { title: "导出为 .txt"; systemImage: "square.and.arrow.up" }
                MacTitleAndIconLabel { title: "删除"; systemImage: "trash"; color: MacPalette.destructive }
            }
        }
        Cell {
            objectName: "MacSwitch"
            Column {
                spacing: 10
                MacSwitch { text: "同步历史"; checked: true }
                MacSwitch { text: "同步历史"; checked: false }
                Row { spacing: 10; MacSwitch { showsLabel: false; checked: true } MacSwitch { showsLabel: false; enabled: false } }
            }
        }
        Cell {
            objectName: "MacSloganText"
            MacSloganText { text: "说出来，就写好了 — Say it"; size: 30 }
        }
        Cell {
            objectName: "MacCountUpText"
            Column {
                spacing: 6
                MacCountUpText { value: gallery.counted; format: function (n) { return L10n.formatNumber(n) + " 字" } }
                MacCountUpText { value: -2.5; pixelSize: 16 }
            }
        }
        Cell {
            objectName: "UnlimitedUsageSummary"
            UnlimitedUsageSummary { dailyUsed: 1234; weeklyUsed: 56789 }
        }
        Cell {
            objectName: "MacCardBackground"
            Item {
                width: 220; height: 90
                MacCardBackground { anchors.fill: parent; cornerRadius: 12 }
                Text { anchors.centerIn: parent; text: "卡片"; color: MacPalette.primaryText }
            }
        }
        Cell {
            objectName: "MacScrollView"
            MacScrollView {
                objectName: "scrollView"
                width: 240; height: 120
                horizontalContentMargin: 12
                Column {
                    spacing: 6
                    Repeater { model: 12; delegate: Text { required property int index; text: "第 " + (index + 1) + " 行"; color: MacPalette.primaryText } }
                }
            }
        }
        Cell {
            objectName: "MacManagementPage"
            MacManagementPage {
                width: 420; height: 220
                title: "技能"
                subtitle: "让 Velor 按你的方式工作"
                maxContentWidth: 360
                actions: [ MacHeaderActionIcon { symbol: "plus" }, MacRowMoreMenu {} ]
                Repeater {
                    model: 3
                    delegate: Item {
                        required property int index
                        width: 360; height: 44
                        MacCardBackground { anchors.fill: parent; cornerRadius: 10 }
                        Text { anchors.verticalCenter: parent.verticalCenter; x: 12; text: "技能 " + (index + 1); color: MacPalette.primaryText }
                    }
                }
            }
        }
        Cell {
            objectName: "images"
            Row {
                spacing: 16
                MacTemplateImage { name: "menubar-logo"; size: Qt.size(44, 44) }
                MacTemplateImage { name: "wordmark"; size: Qt.size(160, 48) }
                Image { source: MacDesignBridge.artworkSource("GoogleG.svg"); sourceSize: Qt.size(40, 40) }
                Image { source: "qrc:/Velor/resources/images/ShareLogo.svg"; sourceSize: Qt.size(116, 32) }
            }
        }
        Cell {
            objectName: "symbols"
            Grid {
                columns: 16
                spacing: 10
                Repeater {
                    model: MacDesignBridge.symbolNames()
                    delegate: MacSymbol { required property string modelData; symbol: modelData; size: 22 }
                }
            }
        }
    }
}
