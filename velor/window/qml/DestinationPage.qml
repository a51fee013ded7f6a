import QtQuick
import Velor

// The page of one destination: its registered page, or an empty management page titled with the
// destination's title until its area registers one. Feedback sits in a management page
// "帮助与反馈" 900 px wide. A loaded page gets whichever of `router`, `rootState`, `authManager`,
// `statsStore`, `soulsStore`, `skillsStore`, `memoriesStore`, `announcements`, `updater` and
// `topCornerRadius` it declares.
Item {
    id: destination
    property string item
    property QtObject rootState
    // Handed to a page that declares it: how round the corners above it are (a modal card's).
    property real topCornerRadius: 0
    readonly property url source: MainWindowBridge.pageSource(item)
    readonly property bool wrapped: item === "feedback"
    // The loaded page (null while none is loaded).
    readonly property Item page: pageLoader.item

    function hand(page) {
        if (!page)
            return
        if ("topCornerRadius" in page)
            page.topCornerRadius = Qt.binding(() => destination.topCornerRadius)
        if (!rootState)
            return
        const services = {
            router: rootState.router, rootState: rootState, authManager: rootState.authManager,
            statsStore: rootState.statsStore, soulsStore: rootState.soulsStore,
            announcements: rootState.announcements, updater: rootState.updater,
            skillsStore: SkillsMemoriesBridge.skillsStore, memoriesStore: SkillsMemoriesBridge.memoriesStore
        }
        for (const name in services) {
            if (name in page)
                page[name] = services[name]
        }
    }

    objectName: "page_" + item

    Loader {
        id: pageLoader
        anchors.fill: parent
        active: destination.source.toString().length > 0 && !destination.wrapped
        source: active ? destination.source : ""
        onLoaded: destination.hand(item)
    }
    ManagementPage {
        objectName: "placeholderPage"
        anchors.fill: parent
        visible: destination.source.toString().length === 0 || destination.wrapped
        title: destination.item.length > 0 ? L10n.format(MainWindowBridge.titleKey(destination.item)) : ""
        maxContentWidth: destination.wrapped ? 900 : 720
        Loader {
            width: parent ? parent.width : 0
            active: destination.wrapped && destination.source.toString().length > 0
            source: active ? destination.source : ""
            onLoaded: destination.hand(item)
        }
    }
}
