import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velor

// The main window's home page: the announcement banner, the slogan, the feature cards, the usage
// overview and quota cards beside the 204-px rail (the shortcuts card and the featured card), and
// the version footer held at the bottom under the rail while the page scrolls beneath it. The
// content is at most 1040 px wide (padded 32 / 8 / 28) and centred. The model refreshes the
// statistics when the page comes up, on sign-in changes and on usage changes.
Item {
    id: page
    objectName: "dashboardPage"
    property QtObject rootState
    readonly property DashboardModel model: dashboard
    // The rail's frame in the page's co-ordinates (x and width), null until it is laid out.
    property var railFrame: null
    // The identities ("<id>:<revision>") of the banner and the featured card; empty for none.
    readonly property string bannerIdentity: dashboard.bannerKey
    readonly property string featuredIdentity: dashboard.featuredKey
    // The thin scroller's width, the same for the whole run.
    readonly property real scrollerWidth: scroll.ScrollBar.vertical ? scroll.ScrollBar.vertical.thickness : 0

    function reportRail() {
        if (rail.width <= 0)
            return
        const origin = rail.mapToItem(scroll, 0, 0)
        const frame = Qt.rect(origin.x, 0, rail.width, 0)
        if (!railFrame || railFrame.x !== frame.x || railFrame.width !== frame.width)
            railFrame = frame
    }

    DashboardModel { id: dashboard; rootState: page.rootState }

    Rectangle {
        anchors.fill: parent
        color: VelorPalette.contentSurface
    }

    VelorScrollView {
        id: scroll
        objectName: "dashboardScroll"
        anchors.fill: parent
        onWidthChanged: page.reportRail()

        Item {
            id: frame
            width: scroll.availableWidth
            implicitHeight: content.implicitHeight + 8 + 28

            ColumnLayout {
                id: content
                readonly property real outerWidth: Math.min(frame.width, 1040)
                x: (frame.width - outerWidth) / 2 + 32
                y: 8
                width: Math.max(outerWidth - 64, 0)
                spacing: 20
                onXChanged: page.reportRail()

                // The banner, its view built afresh for each new identity (a new revision too).
                Repeater {
                    model: page.bannerIdentity.length > 0 ? [page.bannerIdentity] : []
                    delegate: Loader {
                        required property string modelData
                        objectName: "homeBanner"
                        Layout.fillWidth: true
                        // The announcements area brings the view, given the item's identity, the
                        // centre and the router.
                        source: "qrc:/Velor/announcements/qml/HomeAnnouncementBanner.qml"
                        onLoaded: {
                            item.itemKey = modelData
                            item.center = page.rootState.announcements
                            item.router = page.rootState.router
                        }
                    }
                }

                // A page of an announcement there that did not open.
                LinkFailureNotice { place: "announcements"; Layout.fillWidth: true }

                RowLayout {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    SloganText {
                        objectName: "slogan"
                        // Wraps rather than widening the page in a narrow window.
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: L10n.format("维洛之声，文字之美。")
                        size: 54
                    }
                    Item { Layout.fillWidth: true }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 20

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        spacing: 20

                        RowLayout {
                            objectName: "featureCards"
                            Layout.fillWidth: true
                            spacing: 14
                            DashboardFeatureCard {
                                objectName: "liveVoiceCard"
                                visible: dashboard.showsLiveVoiceCard
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                Layout.alignment: Qt.AlignVCenter
                                symbol: "bubble.left.and.bubble.right.fill"
                                title: L10n.format("Lumaro")
                                subtitle: L10n.format("实时语音，想到什么说什么")
                                tag: L10n.format("实验")
                                onActivated: dashboard.openVoiceDialog()
                            }
                            DashboardFeatureCard {
                                objectName: "quickStartCard"
                                Layout.fillWidth: true
                                Layout.preferredWidth: 1
                                Layout.alignment: Qt.AlignVCenter
                                symbol: "graduationcap.fill"
                                title: L10n.format("快速上手")
                                subtitle: L10n.format("看一遍上手引导")
                                onActivated: dashboard.openTutorial()
                            }
                        }

                        DashboardOverviewCard {
                            Layout.fillWidth: true
                            model: dashboard
                        }
                        DashboardQuotaCard {
                            Layout.fillWidth: true
                            model: dashboard
                        }
                    }

                    ColumnLayout {
                        id: rail
                        objectName: "dashboardRail"
                        Layout.preferredWidth: 204
                        Layout.minimumWidth: 204
                        Layout.maximumWidth: 204
                        Layout.alignment: Qt.AlignTop
                        // Room for the version footer that sits over the page's bottom.
                        Layout.bottomMargin: 64
                        spacing: 20
                        onXChanged: page.reportRail()
                        onWidthChanged: page.reportRail()

                        DashboardShortcutsCard {
                            Layout.fillWidth: true
                            model: dashboard
                        }

                        // The featured card, fading in, built afresh for each new identity.
                        Repeater {
                            model: page.featuredIdentity.length > 0 ? [page.featuredIdentity] : []
                            delegate: Loader {
                                required property string modelData
                                objectName: "featuredCard"
                                Layout.fillWidth: true
                                opacity: 0
                                Component.onCompleted: opacity = 1
                                Behavior on opacity { NumberAnimation { duration: 160; easing.type: Easing.OutQuad } }
                                // The announcements area brings the view, given the item's
                                // identity, the centre and its width.
                                source: "qrc:/Velor/announcements/qml/HomeAnnouncementCard.qml"
                                onLoaded: {
                                    item.itemKey = modelData
                                    item.center = page.rootState.announcements
                                    item.width = 204
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The version footer: from 20 px left of the rail to the scroller, at the bottom edge.
    DashboardVersionFooter {
        id: footer
        readonly property var geometry: dashboard.footerGeometry(page.width, page.scrollerWidth, page.railFrame)
        anchors.bottom: parent.bottom
        x: page.width - page.scrollerWidth - geometry.width
        width: geometry.width
        inset: geometry.inset
        model: dashboard
    }
}
