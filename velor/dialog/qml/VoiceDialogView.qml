import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Velor

// The whole content of the voice dialog window: a dark rounded card with the persona's name and
// the phase, the orb, the transcript, the microphone and close buttons, and over them the toast,
// the copyable card, the phrasings and the quota notice. It holds no dialog logic: it shows the
// controller and its view model and hands every action to the controller. Showing it begins the
// dialog. A screen reader finds each part with its role and name (the phase and the transcript's
// lines as texts; the orb, the chevron, the microphone and hang-up buttons, the card's and the
// phrasings' buttons as buttons it can press; the microphone and the chevron as toggles with their
// checked state), finds nothing that is hidden, and hears the phase, each new transcript text,
// the card and the phrasings (with how to reach them), the toast and the notice as they come, each
// as its own short text (a notification in the window, outside every container). The keyboard
// reaches every control with Tab; the microphone button has the focus as the window gets it. The
// card and the phrasings hold the keyboard while they show: they take the focus from the controls
// under the dimming, which Tab passes by meanwhile, and give it back, as they close, to the
// control that had it (or the microphone button). While the window is not the active one, they
// move the focus only within it: the keyboard and the screen reader stay in the window the user
// works in, and the control they chose has the focus, with its ring, once the user comes.
// The view has no accessible role of its own: the window, named for the dialog, holds the
// controls (a reader names it once as the focus comes in), and a notification in it is told alone
// (readers tell one inside a named group or dialog together with the container and its texts, here
// the transcript).
Item {
    id: root

    property VoiceDialogController controller
    property QtObject viewModel
    property bool showTranscript: true
    // Shaped windows (no compositing manager) are cut to this radius.
    property real shapeRadius: 24

    // The card, the phrasings and "being prepared" as the view shows them: taken over from the
    // view model by followOverlays(), which moves the keyboard's focus out of what goes first.
    property bool cardShown: false
    property var shownOptions: []
    property bool optionsPendingShown: false
    // What the screen reader was told of the card and of the phrasings showing (it leaves the tree
    // as they close, so telling them again is news again), and of the toast.
    property string cardTold
    property string phrasingsTold
    property string toastTold
    readonly property bool hasOverlay: cardShown || shownOptions.length > 0 || optionsPendingShown
    readonly property string noticeKind: !viewModel ? "" : (viewModel.quotaClosed ? "closed" : (viewModel.quotaExceeded ? "exceeded" : ""))

    // Set as the window closes: the hang-up that follows resets the model, and nothing of that is
    // shown or told any more (a reader would say it as the last thing of the dialog).
    property bool ending: false
    onEndingChanged: if (ending) announcer.silence()
    // The model as the controls show it, held once the window closes.
    property bool shownMuted: false
    Binding on shownMuted {
        when: !root.ending
        value: root.viewModel ? root.viewModel.muted : false
        restoreMode: Binding.RestoreNone
    }
    property string shownPhase
    Binding on shownPhase {
        when: !root.ending
        value: root.viewModel ? root.viewModel.phaseLabel : ""
        restoreMode: Binding.RestoreNone
    }

    signal closeRequested()

    // The quota notice is told as it comes and as it changes kind (not at every count of turns).
    property string noticeTold
    function noticeTitleOf(kind) { return kind === "closed" ? L10n.format("Lumaro 暂时关闭") : L10n.format("今日体验已用完") }
    function noticeLineOf(kind) { return kind === "closed" ? L10n.format("语音对话功能维护中，请稍后再来") : L10n.format("明天再来吧") }
    onNoticeKindChanged: {
        if (root.ending)
            return
        const notice = root.noticeKind === "" ? "" : root.noticeTitleOf(root.noticeKind) + " " + root.noticeLineOf(root.noticeKind)
        announcer.retract(root.noticeTold)
        announcer.announce(notice)
        root.noticeTold = notice
    }

    // The control under the overlays that had the focus before one opened.
    property Item focusBeforeOverlay: null
    // The control of the dialog that holds the focus, also while the window does not have it.
    property Item focusedControl: null
    // The dimming's button holds the focus only until the controls of what shows are there.
    property bool focusParked: false
    // The control given the focus while the window was not active: it shows its ring as the
    // window gets the focus (the keyboard's focus came to it without the user's doing).
    property Item focusOnArrival: null
    // The card or the phrasings hold the keyboard: Tab passes the controls under them by. Set only
    // once the focus is out of those controls (Qt keeps the focused item in the Tab chain).
    property bool overlayHasKeyboard: false

    implicitWidth: 440
    implicitHeight: 640
    width: Math.max(implicitWidth, 420)
    height: Math.max(implicitHeight, 620)

    Component.onCompleted: {
        followOverlays()
        if (controller)
            controller.start()
    }

    // 1. Background: a radial gradient from grey 0.09 to black, on the rounded card.
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeWidth: 1
            strokeColor: Qt.rgba(1, 1, 1, 0.1)
            fillGradient: RadialGradient {
                centerX: root.width / 2
                centerY: root.height / 2
                centerRadius: 520
                focalX: centerX
                focalY: centerY
                focalRadius: 4
                GradientStop { position: 0; color: Qt.rgba(0.09, 0.09, 0.09, 1) }
                GradientStop { position: 1; color: "black" }
            }
            startX: root.shapeRadius; startY: 0.5
            PathLine { x: root.width - root.shapeRadius; y: 0.5 }
            PathArc { x: root.width - 0.5; y: root.shapeRadius; radiusX: root.shapeRadius; radiusY: root.shapeRadius }
            PathLine { x: root.width - 0.5; y: root.height - root.shapeRadius }
            PathArc { x: root.width - root.shapeRadius; y: root.height - 0.5; radiusX: root.shapeRadius; radiusY: root.shapeRadius }
            PathLine { x: root.shapeRadius; y: root.height - 0.5 }
            PathArc { x: 0.5; y: root.height - root.shapeRadius; radiusX: root.shapeRadius; radiusY: root.shapeRadius }
            PathLine { x: 0.5; y: root.shapeRadius }
            PathArc { x: root.shapeRadius; y: 0.5; radiusX: root.shapeRadius; radiusY: root.shapeRadius }
        }
    }

    // 2. The main column.
    ColumnLayout {
        id: main
        anchors.fill: parent
        anchors.bottomMargin: 32
        spacing: 0

        Item {
            id: header
            objectName: "header"
            Layout.fillWidth: true
            Layout.preferredHeight: headerRow.implicitHeight + 26

            Row {
                id: headerRow
                anchors.horizontalCenter: parent.horizontalCenter
                y: 16
                spacing: 7
                TemplateImage {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "menubar-logo"
                    size: Qt.size(18, 18)
                    color: Qt.rgba(1, 1, 1, 0.55)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.format("Lumaro")
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    color: Qt.rgba(1, 1, 1, 0.55)
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    font.letterSpacing: 0.5
                }
                Text {
                    objectName: "phaseLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.shownPhase
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    color: Qt.rgba(1, 1, 1, 0.45)
                    font.pixelSize: 12
                }
                Row {
                    visible: root.controller && root.controller.hasActiveKbTitle
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    VelorSymbol { symbol: "doc.text"; size: 12; color: Qt.rgba(1, 1, 1, 0.45) }
                    Text {
                        width: Math.min(implicitWidth, 160)
                        text: root.controller ? root.controller.activeKbTitle : ""
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: !parent.visible
                        elide: Text.ElideMiddle
                        color: Qt.rgba(1, 1, 1, 0.45)
                        font.pixelSize: 12
                    }
                }
            }
            // The header drags the window.
            VoiceWindowDragArea {
                objectName: "dragArea"
                anchors.fill: parent
            }
        }

        Item { Layout.preferredHeight: 24; Layout.minimumHeight: 24 }

        VoiceOrb {
            id: orb
            objectName: "orb"
            Layout.fillWidth: true
            Layout.preferredHeight: 300
            Layout.minimumHeight: 220
            viewModel: root.viewModel
            // The tap interrupts a reply; playback stops in every phase.
            DialogButton {
                objectName: "orbTap"
                anchors.centerIn: parent
                width: 220
                height: 220
                reachable: !root.overlayHasKeyboard
                accessibleName: L10n.format("打断 Lumaro")
                Accessible.description: root.shownPhase
                onClicked: if (root.controller) root.controller.interruptReply()
            }
        }

        Item { Layout.preferredHeight: 20; Layout.minimumHeight: 20 }

        DialogButton {
            objectName: "transcriptChevron"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 44
            Layout.preferredHeight: 22
            ringRadius: 8
            reachable: !root.overlayHasKeyboard
            checkable: true
            checked: root.showTranscript
            accessibleName: L10n.format("显示对话记录")
            contentItem: Item {
                VelorSymbol {
                    anchors.centerIn: parent
                    symbol: root.showTranscript ? "chevron.compact.down" : "chevron.compact.up"
                    size: 20
                    color: Qt.rgba(1, 1, 1, 0.3)
                }
            }
            onClicked: root.showTranscript = !root.showTranscript
        }

        // 9. The transcript, newest at the bottom.
        ListView {
            id: transcript
            objectName: "transcript"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumHeight: 300
            visible: root.showTranscript
            opacity: root.showTranscript ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
            clip: true
            spacing: 16
            topMargin: 30
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: L10n.format("对话记录")
            // Hidden, it leaves the tree with its lines.
            Accessible.ignored: !visible
            model: root.viewModel ? root.viewModel.lines : null
            delegate: Text {
                required property var model
                objectName: "transcriptLine"
                x: 32
                width: transcript.width - 64
                text: model.text
                textFormat: Text.PlainText
                // Read out with who said it.
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.description: model.isUser ? L10n.format("你说") : L10n.format("Lumaro")
                Accessible.ignored: !transcript.visible
                wrapMode: Text.Wrap
                color: model.isUser ? Qt.rgba(0.42, 0.42, 0.42, 1) : Qt.rgba(0.92, 0.92, 0.92, 1)
                font.pixelSize: 15
                font.weight: Font.Light
                font.letterSpacing: 0.3
                lineHeightMode: Text.FixedHeight
                lineHeight: Math.ceil(fontMetrics.lineSpacing + 3)
            }
            footer: Item {
                objectName: "transcriptBottomAnchor"
                width: transcript.width
                height: 40
            }
            function scrollToBottom() { positionViewAtEnd() }
            // A line that grew changes the height only once it is laid out again.
            onContentHeightChanged: Qt.callLater(transcript.scrollToBottom)
            Connections {
                target: transcript.model
                ignoreUnknownSignals: true
                function onRowsInserted() { Qt.callLater(transcript.scrollToBottom) }
                function onDataChanged() { Qt.callLater(transcript.scrollToBottom) }
            }
            FontMetrics {
                id: fontMetrics
                font.pixelSize: 15
                font.weight: Font.Light
            }
        }

        Item { Layout.preferredHeight: 16; Layout.minimumHeight: 16 }

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 36
            RoundControl {
                id: micButton
                objectName: "micButton"
                // Where the keyboard's focus lands as the window gets it.
                focus: true
                reachable: !root.overlayHasKeyboard
                checkable: true
                checked: root.shownMuted
                symbol: root.shownMuted ? "mic.slash" : "mic"
                dimmed: root.shownMuted
                accessibleName: L10n.format("静音")
                onClicked: if (root.controller) root.controller.toggleMute()
            }
            RoundControl {
                objectName: "closeButton"
                reachable: !root.overlayHasKeyboard
                symbol: "xmark"
                accessibleName: L10n.format("挂断")
                onClicked: root.closeRequested()
            }
        }
    }

    // 3. Dimming behind the card and the phrasings; a tap closes them.
    Rectangle {
        objectName: "dimming"
        anchors.fill: parent
        radius: root.shapeRadius
        color: Qt.rgba(0, 0, 0, 0.62)
        visible: opacity > 0
        opacity: root.hasOverlay ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        DialogButton {
            id: dismissButton
            objectName: "dismissButton"
            anchors.fill: parent
            enabled: root.hasOverlay
            focusPolicy: Qt.TabFocus
            pointingHand: false
            ringRadius: root.shapeRadius
            ringInset: 4
            accessibleName: L10n.format("收起")
            Accessible.ignored: !root.hasOverlay
            onClicked: if (root.controller) root.controller.dismissOverlays()
        }
    }

    // 4. The toast at the top.
    Rectangle {
        objectName: "toast"
        readonly property bool shown: root.controller !== null && root.controller.hasToast
        anchors.horizontalCenter: parent.horizontalCenter
        y: shown ? 14 : -height
        Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        opacity: shown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        visible: opacity > 0
        width: Math.min(toastText.implicitWidth + 40, root.width - 40)
        height: toastText.implicitHeight + 22
        radius: height / 2
        color: Qt.rgba(0.12, 0.12, 0.12, 1)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.12)
        Text {
            id: toastText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, root.width - 80)
            text: root.controller ? root.controller.toast : ""
            textFormat: Text.PlainText
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
            Accessible.ignored: !parent.shown
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Qt.rgba(0.9, 0.9, 0.9, 1)
            font.pixelSize: 14
            font.weight: Font.Light
            font.letterSpacing: 0.3
        }
    }

    // 5. The copyable card at the top.
    Loader {
        id: cardLoader
        objectName: "cardLayer"
        active: root.cardShown
        x: 20
        y: 36
        width: root.width - 40
        sourceComponent: CopyableCard {
            objectName: "card"
            width: cardLoader.width
            text: root.viewModel.card
            fitHeight: Math.max(0.45 * root.height, 140)
            onCopyRequested: root.controller.copyCard(text)
            onDismissRequested: root.controller.dismissCard()
        }
    }

    // 6. Phrasings at the bottom; "being prepared" wins over a list.
    Text {
        id: phrasingsPending
        objectName: "phrasingsPending"
        visible: root.optionsPendingShown
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 90
        text: L10n.format("正在准备几个说法…")
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
        color: Qt.rgba(1, 1, 1, 0.6)
        font.pixelSize: 13
    }
    Column {
        id: phrasings
        objectName: "phrasings"
        // Laid out only while shown: a column made while hidden would keep a height of 0.
        readonly property bool shown: root.shownOptions.length > 0
        x: 20
        width: root.width - 40
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 90
        spacing: 10
        Repeater {
            id: phrasingRows
            model: root.shownOptions
            delegate: Rectangle {
                required property string modelData
                readonly property string shownText: root.controller ? root.controller.phrasingFor(modelData) : modelData
                readonly property Item button: rowButton
                objectName: "phrasingRow"
                width: parent.width
                height: rowText.implicitHeight + 24
                radius: 12
                color: Qt.rgba(0.14, 0.14, 0.14, 1)
                Text {
                    id: rowText
                    x: 12
                    y: 12
                    width: parent.width - 24
                    text: parent.shownText
                    wrapMode: Text.Wrap
                    color: Qt.rgba(0.92, 0.92, 0.92, 1)
                    font.pixelSize: 14
                }
                DialogButton {
                    id: rowButton
                    anchors.fill: parent
                    ringRadius: 12
                    accessibleName: parent.shownText
                    onClicked: root.controller.pickPhrasing(parent.shownText)
                }
            }
        }
    }

    // 7. The quota notice; a closed dialog wins over used-up turns.
    Rectangle {
        objectName: "notice"
        property string kind: root.noticeKind
        visible: kind !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 120
        width: noticeColumn.implicitWidth + 48
        height: noticeColumn.implicitHeight + 48
        radius: 20
        color: Qt.rgba(0.13, 0.13, 0.13, 1)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
        Accessible.role: Accessible.AlertMessage
        Accessible.name: noticeTitle.text
        Accessible.description: noticeLine.text
        Accessible.ignored: !visible
        Column {
            id: noticeColumn
            anchors.centerIn: parent
            spacing: 14
            Text {
                id: noticeTitle
                objectName: "noticeTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.noticeTitleOf(parent.parent.kind)
                color: "white"
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                id: noticeLine
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.noticeLineOf(parent.parent.kind)
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 13
            }
        }
    }

    component RoundControl: DialogButton {
        id: control
        property string symbol
        property bool dimmed: false
        width: 52
        height: 52
        background: Rectangle {
            radius: 26
            color: Qt.rgba(1, 1, 1, 0.08)
            border.width: 1
            border.color: control.dimmed ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(1, 1, 1, 0.28)
        }
        contentItem: Item {
            VelorSymbol {
                anchors.centerIn: parent
                symbol: control.symbol
                size: 18
                color: control.dimmed ? Qt.rgba(1, 1, 1, 0.45) : Qt.rgba(1, 1, 1, 0.85)
            }
        }
    }

    // What a screen reader hears of the dialog's changes; straight in the window, outside every
    // container.
    Announcer {
        id: announcer
    }
    Connections {
        target: root.viewModel
        enabled: !root.ending
        ignoreUnknownSignals: true
        function onPhaseChanged() { announcer.announce(root.viewModel.phaseLabel) }
        function onTranscriptAdded(text) { announcer.announce(text) }
        function onCardChanged() { root.followOverlays() }
        function onOptionsChanged() { root.followOverlays() }
        function onOptionsPendingChanged() { root.followOverlays() }
    }

    // The keyboard's focus follows the overlays: into the card or the phrasings as they show, back
    // to the control it came from as they close. The window may not have the focus meanwhile: the
    // control then gets it as the window does. Each change is told to the screen reader.
    Window.onActiveFocusItemChanged: {
        const item = Window.activeFocusItem
        if (item && item.accessibleName !== undefined && root.isWithin(item, root)) {
            if (item === root.focusOnArrival)
                item.focusReason = Qt.TabFocusReason
            root.focusOnArrival = null
            root.focusedControl = item
            if (item !== dismissButton)
                root.focusParked = false
        }
    }
    function isWithin(item, layer) {
        for (let at = item; at; at = at.parent) {
            if (at === layer)
                return true
        }
        return false
    }
    function inOverlay(item) { return isWithin(item, cardLoader) || isWithin(item, phrasings) || item === dismissButton }
    function giveFocus(control) {
        root.focusedControl = control
        root.focusParked = control === dismissButton
        if (root.Window.active) {
            // With its ring: the focus moved without the user's doing, so where it went must show.
            control.forceActiveFocus(Qt.TabFocusReason)
            root.focusOnArrival = null
            return
        }
        // The user works in another window: the control becomes the one the window gives the
        // focus to once it is active, and the keyboard stays where it is (an active focus forced
        // now is reported by the bridge, and a screen reader would follow it here). The card is
        // in a loader, a focus scope of its own.
        control.focus = true
        if (root.isWithin(control, cardLoader))
            cardLoader.focus = true
        root.focusOnArrival = control
    }
    function followOverlays() {
        const model = root.viewModel
        if (!model)
            return
        const card = model.hasCard
        const pending = model.optionsPending
        // A copy: the model's list read in QML follows the model.
        const options = !pending && model.hasOptions ? Array.from(model.options) : []
        const open = card || pending || options.length > 0
        const optionsChange = JSON.stringify(options) !== JSON.stringify(root.shownOptions)
        const focused = root.focusedControl
        // The focus leaves what is about to go before it goes (a focused item that goes leaves
        // none behind): back under the overlays when they all close, else to the dimming's
        // button until the controls of what shows are there.
        if (!open && root.hasOverlay) {
            root.overlayHasKeyboard = false
            if (!focused || !root.isWithin(focused, main)) {
                const back = root.focusBeforeOverlay
                root.giveFocus(back && back.visible && back.enabled ? back : micButton)
            }
            root.focusBeforeOverlay = null
        } else if (focused && ((root.isWithin(focused, cardLoader) && !card) || (root.isWithin(focused, phrasings) && optionsChange))) {
            root.giveFocus(dismissButton)
        }

        // Each is told as it opens (a card again when its text changes), its notice gone as it closes.
        const cardNotice = card && root.controller ? root.controller.cardAnnouncement() : ""
        if (cardNotice !== root.cardTold) {
            announcer.retract(root.cardTold)
            announcer.announce(cardNotice)
            root.cardTold = cardNotice
        }
        if (pending && !root.optionsPendingShown)
            announcer.announce(phrasingsPending.text)
        else if (!pending && root.optionsPendingShown)
            announcer.retract(phrasingsPending.text)
        root.cardShown = card
        root.optionsPendingShown = pending
        if (optionsChange) {
            root.shownOptions = options
            const notice = options.length > 0 && root.controller ? root.controller.phrasingsAnnouncement() : ""
            announcer.retract(root.phrasingsTold)
            announcer.announce(notice)
            root.phrasingsTold = notice
        }

        if (open) {
            const now = root.focusedControl
            if (!now || !root.inOverlay(now) || (now === dismissButton && root.focusParked)) {
                if (now && root.isWithin(now, main))
                    root.focusBeforeOverlay = now
                root.giveFocus(cardLoader.item ? cardLoader.item.firstButton
                               : (phrasingRows.count > 0 ? phrasingRows.itemAt(0).button : dismissButton))
            }
            root.overlayHasKeyboard = true
        }
    }

    Connections {
        target: root.controller
        enabled: !root.ending
        ignoreUnknownSignals: true
        // A toast shown again while it shows is not told again; it is told anew once it went.
        function onToastChanged() {
            const toast = root.controller.hasToast ? root.controller.toast : ""
            if (toast === root.toastTold)
                return
            announcer.retract(root.toastTold)
            announcer.announce(toast)
            root.toastTold = toast
        }
    }
}
