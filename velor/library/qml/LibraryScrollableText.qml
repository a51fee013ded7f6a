import QtQuick
import Velor

// One library record on a single line: its text with every line break flattened (a CR LF pair, a
// line feed or a carriage return each become one space), scrollable sideways without a scroller,
// with 16 px of room at both ends. An end beyond which more of the text lies fades into
// `fadeColor` over min(a quarter of the width, 12 px). One accessibility element (a button)
// carries the whole, unflattened text; a click runs `open`. Only the first 5,000 characters are
// laid out: one line of a hundred thousand exceeds what a text item can draw.
Item {
    id: root
    property string text
    property color fadeColor: VelorPalette.card
    property color color: VelorPalette.primaryText
    property real fontSize: 13
    signal open()

    readonly property string displayText: flattened(text)
    readonly property real fadeWidth: width * (width >= 1 ? Math.min(0.25, 12 / width) : 0.25)
    // The padded text reaches past the leading or the trailing edge.
    readonly property bool fadesLeading: flick.contentX > 0.5
    readonly property bool fadesTrailing: flick.contentWidth - flick.contentX > flick.width + 0.5
    readonly property alias contentX: flick.contentX
    readonly property alias contentWidth: flick.contentWidth

    // Scrolls so that the padded text's leading edge sits `x` px before the visible edge.
    function scrollTo(x) {
        flick.contentX = Math.max(0, Math.min(x, flick.contentWidth - flick.width))
    }

    function flattened(source) {
        const limit = 5000
        // One more, so a CR LF pair at the cut still flattens to one space.
        let line = source.length > limit ? source.substring(0, limit + 1) : source
        line = line.replace(/\r\n/g, " ").replace(/[\n\r]/g, " ")
        if (line.length > limit) {
            const code = line.charCodeAt(limit - 1)
            line = line.substring(0, code >= 0xD800 && code <= 0xDBFF ? limit - 1 : limit)
        }
        return line
    }

    implicitHeight: label.implicitHeight
    implicitWidth: label.implicitWidth + 32

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    function accessiblePressAction() { root.open() }

    Flickable {
        id: flick
        objectName: "scrollArea"
        anchors.fill: parent
        contentWidth: label.implicitWidth + 32
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Accessible.ignored: true

        Text {
            id: label
            objectName: "lineText"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: root.displayText
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            font.pixelSize: root.fontSize
            color: root.color
            Accessible.ignored: true
        }

        TapHandler {
            onTapped: root.open()
        }
    }

    Rectangle {
        objectName: "leadingFade"
        visible: root.fadesLeading
        width: root.fadeWidth
        height: parent.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: root.fadeColor }
            GradientStop { position: 1; color: Qt.rgba(root.fadeColor.r, root.fadeColor.g, root.fadeColor.b, 0) }
        }
    }
    Rectangle {
        objectName: "trailingFade"
        visible: root.fadesTrailing
        x: parent.width - width
        width: root.fadeWidth
        height: parent.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(root.fadeColor.r, root.fadeColor.g, root.fadeColor.b, 0) }
            GradientStop { position: 1; color: root.fadeColor }
        }
    }
}
