import QtQuick
import QtQuick.Controls.Basic
import Velor

// The translation targets in two sections, pinned first, the current one ticked; a click on any
// row (the ticked one too) reports its language. The list never closes itself: its host does.
Item {
    id: list
    objectName: "languageList"
    property string selectedCode: "auto"
    property bool opaque: false
    signal picked(string code)

    readonly property var pinnedRows: TranslateLanguageRows.pinned()
    readonly property var restRows: TranslateLanguageRows.rest()
    readonly property int selectedRestIndex: {
        for (let i = 0; i < restRows.length; ++i) {
            if (restRows[i].code === selectedCode)
                return i
        }
        return -1
    }
    readonly property real rowHeight: 30
    readonly property real separatorHeight: 1 + 2 * 5

    width: 204
    height: 252

    Accessible.role: Accessible.List
    Accessible.name: L10n.format("翻译目标语言")

    // The shadow under the list: black at 0.28, 18 px soft, 10 px down.
    Repeater {
        model: 6
        Rectangle {
            required property int index
            x: -index * 3
            y: 10 - index * 3
            width: list.width + index * 6
            height: list.height + index * 6
            radius: 16 + index * 3
            color: "transparent"
            border.width: 3
            border.color: Qt.rgba(0, 0, 0, 0.28 * (1 - index / 6) / 3)
            visible: !list.opaque
        }
    }

    Rectangle {
        id: background
        objectName: "languageListBackground"
        property real shapeRadius: 16
        anchors.fill: parent
        radius: 16
        color: list.opaque ? Qt.rgba(0.11, 0.11, 0.11, 1) : Qt.rgba(0, 0, 0, 0.88)
        clip: true

        Flickable {
            id: scroller
            objectName: "languageScroller"
            anchors.fill: parent
            contentWidth: width
            // Known before the rows are laid out, so the first scroll can use it.
            contentHeight: 6 + (list.pinnedRows.length + list.restRows.length) * list.rowHeight + list.separatorHeight + 6
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ThinScrollBar {}

            Column {
                id: stack
                y: 6
                width: scroller.width

                Repeater {
                    model: list.pinnedRows
                    TranslateLanguageRow {
                        required property var modelData
                        width: stack.width
                        code: modelData.code
                        name: modelData.name
                        isSelected: modelData.code === list.selectedCode
                        onTapped: list.picked(modelData.code)
                    }
                }
                Item {
                    objectName: "languageSeparator"
                    width: stack.width
                    height: list.separatorHeight
                    Rectangle {
                        x: 12
                        y: 5
                        width: parent.width - 24
                        height: 1
                        color: Qt.rgba(1, 1, 1, 0.14)
                    }
                }
                Repeater {
                    model: list.restRows
                    TranslateLanguageRow {
                        required property var modelData
                        width: stack.width
                        code: modelData.code
                        name: modelData.name
                        isSelected: modelData.code === list.selectedCode
                        onTapped: list.picked(modelData.code)
                    }
                }
            }

            // A selected language of the second section is scrolled to the middle.
            Component.onCompleted: {
                if (list.selectedRestIndex < 0)
                    return
                const rowY = 6 + list.pinnedRows.length * list.rowHeight + list.separatorHeight + list.selectedRestIndex * list.rowHeight
                const wanted = rowY + list.rowHeight / 2 - height / 2
                contentY = Math.max(0, Math.min(wanted, contentHeight - height))
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.18)
    }
}
