import QtQuick
import Velor

// A one-time code: a plain text field under `count` boxes, one character each. Whatever is typed
// or pasted keeps only its numerals, in order, cut to `count`; `complete()` fires when
// `count` numerals are present and on Return with a full code.
Item {
    id: root
    property string code
    property int count: 6
    readonly property bool focused: input.activeFocus
    // The box with the accent border, or -1 (not focused).
    readonly property int activeBox: focused ? Math.min(count - 1, CodeRules.length(code)) : -1
    signal edited(string code)
    signal complete()

    function focusField() { input.forceActiveFocus() }

    implicitWidth: count * 46 + (count - 1) * 10
    implicitHeight: 54

    onCodeChanged: if (input.text !== code) input.text = code

    TextInput {
        id: input
        objectName: "codeInput"
        anchors.fill: parent
        color: "transparent"
        selectedTextColor: "transparent"
        selectionColor: "transparent"
        cursorDelegate: Item {}
        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
        // A bare TextInput stays out of the accessibility tree; the field is a text field there,
        // as a user of a screen reader (or the launch test) looks for it.
        Accessible.role: Accessible.EditableText
        Accessible.name: L10n.format("验证码")
        text: root.code
        onTextChanged: {
            const kept = CodeRules.filtered(text, root.count)
            if (kept !== text) {
                text = kept
                return
            }
            if (kept !== root.code)
                root.edited(kept)
            if (CodeRules.length(kept) === root.count)
                root.complete()
        }
        Keys.onReturnPressed: if (CodeRules.length(text) === root.count) root.complete()
        Keys.onEnterPressed: if (CodeRules.length(text) === root.count) root.complete()
    }

    Row {
        spacing: 10
        Repeater {
            model: root.count
            Rectangle {
                required property int index
                objectName: "codeBox" + index
                readonly property bool active: root.activeBox === index
                width: 46
                height: 54
                radius: 10
                color: VelorPalette.subtleFill
                border.width: active ? 2 : 1
                border.color: active ? VelorPalette.accent : VelorPalette.hairline
                Text {
                    anchors.centerIn: parent
                    text: CodeRules.characterAt(root.code, parent.index)
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: VelorPalette.primaryText
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.IBeamCursor
        onPressed: (mouse) => { input.forceActiveFocus(); mouse.accepted = true }
    }

    Component.onCompleted: Qt.callLater(input.forceActiveFocus)
}
