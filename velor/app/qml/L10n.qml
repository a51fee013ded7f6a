pragma Singleton
import QtQml
import Velor

// The interface texts of every view, in the language the user picked; changing it redraws every
// text at once. Two ways to write a text, both resolved from Velor's string tables:
//     text: L10n.format("关闭")                    // with arguments: L10n.format("选项 {0}", [n])
//     text: qsTr("关闭")                           // a text handed to Qt as a key
// A context picks a variant: L10n.format("关闭", [], "开关") or qsTr("关闭", "开关").
// A text a C++ model makes in the interface language is passed through L10n.follow, so that its
// binding reads it again when the language changes:
//     text: L10n.follow(settings.pageTitle)
// QML files in subfolders `import Velor` to see L10n.
QtObject {
    // Codes: "zh-Hans", "zh-Hant", "en", "ja", "ko", "vi".
    readonly property string language: L10nBridge.language
    // Empty while following the system.
    readonly property string choice: L10nBridge.choice
    readonly property var availableLanguages: L10nBridge.availableLanguages

    // Each function reads `language` so that the binding calling it depends on the language.
    function format(key, args, context) {
        L10nBridge.language
        return L10nBridge.format(key, args ?? [], context ?? "")
    }
    // `value` as it is. The binding that calls this depends on the language: the QML compiler drops
    // an unused read such as `(L10n.language, value)` from a compiled binding, a call it keeps.
    function follow(value) {
        L10nBridge.language
        return value
    }
    function formatNumber(value) {
        L10nBridge.language
        return L10nBridge.formatNumber(value)
    }
    function webURL(path, languageCode) {
        L10nBridge.language
        return L10nBridge.webURL(path, languageCode ?? "")
    }
    function nativeName(languageCode) {
        return L10nBridge.nativeName(languageCode)
    }
    function setChoice(languageCode) {
        L10nBridge.setChoice(languageCode ?? "")
    }
}
