import QtQuick
import Velor

// One block of an answer view (AnswerMarkdownView), drawn by its kind.
Item {
    id: row

    required property int index
    required property string kind
    required property int level
    required property string prefix
    required property var runs
    required property string plainText
    property Item view

    // A heading keeps a little more distance from the block above it.
    readonly property real topGap: row.kind === "heading" && row.index > 0 ? 4 : 0

    implicitHeight: loader.height + topGap

    Loader {
        id: loader
        y: row.topGap
        width: row.width
        sourceComponent: {
            switch (row.kind) {
            case "heading": return heading;
            case "bullet":
            case "ordered":
            case "task": return listItem;
            case "quote": return quote;
            case "code": return code;
            case "tableHeader": return tableHeader;
            case "rule": return rule;
            default: return plain;
            }
        }
    }

    Component {
        id: heading
        AnswerBlockTextEdit {
            view: row.view
            runs: row.runs
            plainText: row.plainText
            size: row.view.fontSize + (row.level === 1 ? 3 : row.level === 2 ? 2 : 1)
            textWeight: Font.DemiBold
        }
    }

    Component {
        id: listItem
        Item {
            implicitHeight: Math.max(marker.height, body.height)
            Text {
                id: marker
                x: row.level * 16
                text: row.prefix
                textFormat: Text.PlainText
                color: row.kind === "task" ? row.view.secondary : row.view.color
                font.pixelSize: row.view.fontSize
                font.weight: row.view.weight
            }
            AnswerBlockTextEdit {
                id: body
                view: row.view
                runs: row.runs
                plainText: row.plainText
                x: marker.x + marker.implicitWidth
                width: parent.width - x
            }
        }
    }

    Component {
        id: quote
        Item {
            implicitHeight: body.height
            Rectangle {
                objectName: "quoteBar"
                width: 2.5
                height: parent.height
                radius: width / 2
                color: Qt.rgba(row.view.secondary.r, row.view.secondary.g, row.view.secondary.b, row.view.secondary.a * 0.5)
            }
            AnswerBlockTextEdit {
                id: body
                view: row.view
                runs: row.runs
                plainText: row.plainText
                x: 2.5 + 8
                width: parent.width - x
                color: row.view.secondary
            }
        }
    }

    Component {
        id: code
        Rectangle {
            objectName: "codeBlock"
            implicitHeight: body.height + 12
            radius: 6
            color: row.view.codeBackground
            AnswerBlockTextEdit {
                id: body
                view: row.view
                runs: row.runs
                plainText: row.plainText
                x: 8
                y: 6
                width: parent.width - 16
                size: row.view.fontSize - 2
                inCodeBlock: true
            }
        }
    }

    Component {
        id: tableHeader
        AnswerBlockTextEdit {
            view: row.view
            runs: row.runs
            plainText: row.plainText
            textWeight: Font.DemiBold
            tableLine: true
        }
    }

    Component {
        id: plain
        AnswerBlockTextEdit {
            view: row.view
            runs: row.runs
            plainText: row.plainText
            tableLine: row.kind === "tableRow"
        }
    }

    Component {
        id: rule
        Item {
            implicitHeight: 4
        }
    }
}
