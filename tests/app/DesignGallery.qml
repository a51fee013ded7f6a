import QtQuick
import QtQuick.Controls.Basic
import Velor

// Every shared component of the design system, for screenshots in both appearances. Each
// component sits in a cell whose objectName names the screenshot file.
Rectangle {
    id: gallery
    width: 1100
    height: 1500
    color: VelorPalette.windowBackground
    property real counted: 1234.5

    Flow {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16

        component Cell: Rectangle {
            default property alias content: holder.data
            width: Math.max(holder.childrenRect.width + 32, 120)
            height: holder.childrenRect.height + 32
            color: VelorPalette.pageBackground
            border.color: VelorPalette.contentBorder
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
                        Rectangle { width: 96; height: 40; radius: 6; color: VelorPalette[modelData]; border.color: "#888888"; border.width: 1 }
                        Text { text: modelData; font.pixelSize: 10; color: VelorPalette.secondaryText }
                    }
                }
            }
        }
        Cell {
            objectName: "CapsuleButton"
            Row {
                spacing: 8
                CapsuleButton { text: "继续"; primary: true }
                CapsuleButton { text: "取消" }
                CapsuleButton { text: "分享"; symbol: "square.and.arrow.up" }
                CapsuleButton { text: "停用"; enabled: false }
                CapsuleButton { text: "永久注销"; primary: true; destructive: true }
            }
        }
        Cell {
            objectName: "HoverFill"
            Row {
                spacing: 8
                Item {
                    objectName: "hoverTarget"
                    width: 140; height: 32
                    HoverFill { anchors.fill: parent; cornerRadius: 8 }
                    Text { anchors.centerIn: parent; text: "悬停的行"; color: VelorPalette.primaryText }
                }
                Item {
                    width: 140; height: 32
                    HoverFill { anchors.fill: parent; cornerRadius: 8; selected: true }
                    Text { anchors.centerIn: parent; text: "选中的行"; color: VelorPalette.primaryText }
                }
            }
        }
        Cell {
            objectName: "InstantTooltip"
            Item {
                width: 200; height: 80
                HeaderActionIcon {
                    objectName: "tooltipTarget"
                    y: 40
                    x: 80
                    symbol: "trash"
                    InstantTooltip { text: "更多"; edge: "top"; spacing: 6 }
                }
            }
        }
        Cell {
            objectName: "SegmentedTabs"
            SegmentedTabs {
                items: [{ value: "day", title: "日" }, { value: "week", title: "周" }, { value: "month", title: "月" }]
                selection: "week"
            }
        }
        Cell {
            objectName: "HeaderActionIcon"
            Row {
                spacing: 4
                HeaderActionIcon { symbol: "plus" }
                HeaderActionIcon { symbol: "magnifyingglass" }
                HeaderActionIcon { symbol: "arrow.clockwise" }
                HeaderActionIcon { symbol: "square.and.arrow.down" }
            }
        }
        Cell {
            objectName: "RowActionIcon"
            Row {
                spacing: 6
                RowActionIcon { symbol: "pencil" }
                RowActionIcon { symbol: "doc.text" }
                RowActionIcon { symbol: "trash"; symbolColor: VelorPalette.destructive }
            }
        }
        Cell {
            objectName: "RowMoreMenu"
            Item {
                width: 220; height: 130
                RowMoreMenu {
                    id: more
                    objectName: "moreMenu"
                    VelorMenuItem { text: "编辑"; systemImage: "pencil" }
                    VelorMenuItem { text: "复制"; systemImage: "square.on.square" }
                    DeleteMenuItem { divider: true }
                }
            }
        }
        Cell {
            objectName: "TitleAndIconLabel"
            Column {
                spacing: 8
                TitleAndIconLabel { title: "导出为 .txt"; systemImage: "square.and.arrow.up" }
                TitleAndIconLabel { title: "删除"; systemImage: "trash"; color: VelorPalette.destructive }
            }
        }
        Cell {
            objectName: "VelorSwitch"
            Column {
                spacing: 10
                VelorSwitch { text: "同步历史"; checked: true }
                VelorSwitch { text: "同步历史"; checked: false }
                Row { spacing: 10; VelorSwitch { showsLabel: false; checked: true } VelorSwitch { showsLabel: false; enabled: false } }
            }
        }
        Cell {
            objectName: "SloganText"
            SloganText { text: "说出来，就写好了 — Say it"; size: 30 }
        }
        Cell {
            objectName: "CountUpText"
            Column {
                spacing: 6
                CountUpText { value: gallery.counted; format: function (n) { return L10n.formatNumber(n) + " 字" } }
                CountUpText { value: -2.5; pixelSize: 16 }
            }
        }
        Cell {
            objectName: "UnlimitedUsageSummary"
            UnlimitedUsageSummary { dailyUsed: 1234; weeklyUsed: 56789 }
        }
        Cell {
            objectName: "CardBackground"
            Item {
                width: 220; height: 90
                CardBackground { anchors.fill: parent; cornerRadius: 12 }
                Text { anchors.centerIn: parent; text: "卡片"; color: VelorPalette.primaryText }
            }
        }
        Cell {
            objectName: "VelorScrollView"
            VelorScrollView {
                objectName: "scrollView"
                width: 240; height: 120
                horizontalContentMargin: 12
                Column {
                    spacing: 6
                    Repeater { model: 12; delegate: Text { required property int index; text: "第 " + (index + 1) + " 行"; color: VelorPalette.primaryText } }
                }
            }
        }
        Cell {
            objectName: "ManagementPage"
            ManagementPage {
                width: 420; height: 220
                title: "技能"
                subtitle: "让 Velor 按你的方式工作"
                maxContentWidth: 360
                actions: [ HeaderActionIcon { symbol: "plus" }, RowMoreMenu {} ]
                Repeater {
                    model: 3
                    delegate: Item {
                        required property int index
                        width: 360; height: 44
                        CardBackground { anchors.fill: parent; cornerRadius: 10 }
                        Text { anchors.verticalCenter: parent.verticalCenter; x: 12; text: "技能 " + (index + 1); color: VelorPalette.primaryText }
                    }
                }
            }
        }
        Cell {
            objectName: "images"
            Row {
                spacing: 16
                TemplateImage { name: "menubar-logo"; size: Qt.size(44, 44) }
                TemplateImage { name: "wordmark"; size: Qt.size(160, 48) }
                Image { source: DesignBridge.artworkSource("GoogleG.svg"); sourceSize: Qt.size(40, 40) }
                Image { source: "qrc:/Velor/resources/images/ShareLogo.svg"; sourceSize: Qt.size(116, 32) }
            }
        }
        Cell {
            objectName: "symbols"
            Grid {
                columns: 16
                spacing: 10
                Repeater {
                    model: DesignBridge.symbolNames()
                    delegate: VelorSymbol { required property string modelData; symbol: modelData; size: 22 }
                }
            }
        }
    }
}
