import QtQuick
import Velor

// The language list in its own panel above the capsule, with a clear margin for its shadow.
Item {
    id: root
    property var hudState
    property string selectedCode: "auto"

    width: 256
    height: 304

    TranslateLanguageList {
        anchors.centerIn: parent
        selectedCode: root.selectedCode
        opaque: false
        onPicked: code => root.hudState.pickLanguage(code)
    }
}
