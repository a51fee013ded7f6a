/*
 * Runs the floating capsule through its life: a presenter resets the shared round state, builds a
 * scene and hands it to presentCapsule, which either switches the visible panel in place or builds
 * a new one. The scene, subtitle, progress and collapse flag live in m_hudState, which the QML
 * content reads, so state is written before a panel is shown or reused. Delayed work holds weak
 * pointers, panel IDs or round tokens and compares them when it fires, so a timer left from an
 * earlier round does not close a later one. Escape is bound per round, and dismiss unwinds all of
 * this before it lets the panel go.
 */
#include "hud/HUDController.h"

#include "app/L10n.h"
#include "core/Log.h"
#include "hud/FloatingHUDPanel.h"
#include "hud/CapsuleMetrics.h"
#include "hud/HUDAnnouncements.h"
#include "hud/HUDSurfaceWave.h"
#include "shortcuts/GlobalShortcutManager.h"
#include "speech/LiveCaptionText.h"

#include "platform/keyboard/GlobalKeyboard.h"
#include "platform/windows/FloatingPanelSystem.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

#include <cmath>

namespace {

using Mode = ShortcutHUDView::Mode;

constexpr double kFadeInSeconds = 0.08;
constexpr double kCollapseSeconds = 0.2;
constexpr double kStatusSeconds = 2.8;
const char *const kPanelIDProperty = "hudPanelID";

// Negative durations count as zero and fractions round to the nearest millisecond: 0.26 becomes
// 260, -1 becomes 0.
std::chrono::milliseconds millis(double seconds)
{
    return std::chrono::milliseconds(std::llround(std::max(0.0, seconds) * 1000));
}

// Used when a caller brings no timing of its own: translate and ask get the curve for questions,
// the other modes the one for dictation.
ThinkingProgressTiming defaultTiming(Mode mode)
{
    const bool asks = mode == Mode::translate || mode == Mode::ask;
    return ThinkingProgressTiming(asks ? ThinkingProgressTiming::TaskKind::ask : ThinkingProgressTiming::TaskKind::dictate);
}

QString bit(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

} // namespace

HUDController::HUDController(std::unique_ptr<HUDSurfaceWave> surfaceWave, QObject *parent)
    : QObject(parent), m_surfaceWave(surfaceWave ? std::move(surfaceWave) : std::make_unique<HUDSurfaceWave>())
    , m_liveCaption(std::make_unique<LiveCaptionText>())
{
    // The callback is kept in the state and holds the controller weakly, so a pick arriving after
    // its destruction does nothing.
    const QPointer<HUDController> self = this;
    m_hudState.setOnLanguagePick([self](TranslationTargetLanguage language) {
        if (self)
            self->pickLanguage(language);
    });
}

// Timers and monitors go first, so none of them fires into a controller that is half taken down.
HUDController::~HUDController()
{
    m_dismissTask.cancel();
    m_capsuleCloseTask.cancel();
    removeEscapeMonitors();
    closeLanguageList();
    // Every panel goes before the engine its content came from, closed ones still waiting for
    // their release included.
    for (const QPointer<FloatingHUDPanel> &panel : std::as_const(m_panels))
        delete panel.data();
}

// A monitor's id is only meaningful to the keyboard that issued it, so the keyboard must not be
// swapped while a monitor is installed.
void HUDController::setKeyboard(GlobalKeyboard *keyboard) { m_keyboard = keyboard; }

// --- what is up

HUDControlling::PanelID HUDController::idOf(const FloatingHUDPanel *panel) const
{
    // 0 stands for no panel. Real IDs start at 1, because the counter is raised before it is used.
    return panel ? panel->property(kPanelIDProperty).toULongLong() : 0;
}

std::optional<HUDControlling::PanelID> HUDController::panel() const
{
    // A capsule that is still collapsing after dismiss is not reported here: m_panel was cleared
    // when the collapse began.
    return m_panel ? std::optional<PanelID>(idOf(m_panel)) : std::nullopt;
}

std::optional<HUDControlling::PanelID> HUDController::learnedTermPanel() const
{
    return m_learnedTermPanel ? std::optional<PanelID>(idOf(m_learnedTermPanel)) : std::nullopt;
}

// True means that an action was bound and ran, not that the round was cancelled: the action may
// have closed only the language list.
bool HUDController::runActiveCancel()
{
    if (!m_escapeAction)
        return false;
    const Action action = m_escapeAction; // the action may rebind Escape
    action();
    return true;
}

void HUDController::setPreviewMode(Mode mode)
{
    m_previewMode = mode;
    Q_EMIT previewModeChanged();
}

// --- the capsule panel

QQmlEngine &HUDController::qmlEngine()
{
    // Components stay cached with the engine they were first built for, so a shared engine has to
    // be set before the first content is made.
    if (m_sharedEngine)
        return *m_sharedEngine;
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
    }
    return *m_engine;
}

QQuickItem *HUDController::createHUDItem(const QString &type, const QVariantMap &properties)
{
    // A reference into the map: a type asked for the first time gets a null slot here, which is
    // filled below and found again on the next call.
    QQmlComponent *&component = m_components[type];
    if (!component) {
        component = new QQmlComponent(&qmlEngine(), &qmlEngine());
        // The source is a two-line document that instantiates the type. The URL is a made-up name
        // for it, for instance qrc:/hud/FloatingHUDPanelContentRoot.qml. A component that fails to
        // build stays cached, so later calls log the failure again and return null.
        component->setData("import Velor\n" + type.toUtf8() + " {}\n", QUrl(QStringLiteral("qrc:/hud/") + type + QStringLiteral("Root.qml")));
    }
    QObject *created = component->createWithInitialProperties(properties);
    auto *item = qobject_cast<QQuickItem *>(created);
    // An object that is no visual item is deleted here, as nobody else would own it.
    if (!item) {
        qCWarning(lcHUD).noquote() << "MAC-HUD" << type << "failed:" << component->errorString();
        delete created;
    }
    return item;
}

// Overwrites the scene in the shared state before the content is created, so a caller that builds
// a panel while another is up must save and restore that scene, as buildPrewarmCapsules does.
FloatingHUDPanel *HUDController::makeCapsulePanel(const HUDScene &scene)
{
    m_hudState.setScene(scene);
    auto *panel = new FloatingHUDPanel(FloatingHUDPanel::Input::receivesMouse);
    // Entries whose panel has been released are dropped here, so the list does not grow with each
    // capsule.
    m_panels.removeAll(nullptr);
    m_panels.append(panel);
    panel->setProperty(kPanelIDProperty, ++m_lastPanelID);
    panel->onEscape = scene.onCancel;
    if (QQuickItem *root = createHUDItem(QStringLiteral("FloatingHUDPanelContent"),
                                         {{QStringLiteral("hudState"), QVariant::fromValue(&m_hudState)},
                                          {QStringLiteral("basicTipOwner"), QUuid::createUuid().toString(QUuid::WithoutBraces)}}))
        panel->setContent(root);
    // Without content there is nothing to size the panel to. It takes the metrics' size, so that
    // it can still be placed and shown.
    if (!panel->content())
        panel->resize(int(CapsuleMetrics::panelWidth(scene.statusFit)), int(CapsuleMetrics::panelHeight));
    return panel;
}

// Centres the panel on the screen under the pointer and sets it against the bottom of the usable
// area. With a usable area of 1920x1040 at 0,0 and a 300x100 panel, x is 960 - 150 = 810 and y is
// 940 plus panelBelowVisibleBottom.
void HUDController::placePanel(FloatingHUDPanel &panel)
{
    const FloatingPanelSystem &system = FloatingPanelSystem::shared();
    const QList<FloatingPanelSystem::Screen> screens = system.screens();
    const QPoint pointer = system.pointer();
    QRect visible;
    if (!screens.isEmpty()) {
        visible = screens.constFirst().available; // the main screen when the pointer is on none
        for (const auto &screen : screens) {
            // The pointer is tested against the full frame, so a pointer over a taskbar still
            // selects that screen, while the panel is placed within the available part.
            if (screen.frame.contains(pointer)) {
                visible = screen.available;
                break;
            }
        }
    }
    const QSize size = panel.fittingSize();
    const double midX = visible.x() + visible.width() / 2.0;
    const int x = int(std::round(midX - size.width() / 2.0));
    // Uses y + height rather than QRect::bottom(), which is one pixel less for historical reasons
    // in Qt.
    const int y = visible.y() + visible.height() + CapsuleMetrics::panelBelowVisibleBottom - size.height();
    panel.setGeometry(x, y, size.width(), size.height());
}

// Reuses a capsule on screen when its width class fits the new scene, otherwise replaces it.
// `opening` matters only on reuse: it moves the capsule to the pointer's screen and raises it,
// while a plain scene change leaves it where it is. A new panel is placed and raised either way.
FloatingHUDPanel *HUDController::presentCapsule(const HUDScene &scene, bool opening)
{
    m_updateNotice.active = false;
    // The basic tip stays up only beside a recording capsule, one with a waveform that is not
    // processing.
    if (!scene.showsWaveform || scene.isProcessing)
        hideBasicTip();
    const auto widthClass = [](const HUDStatusLineFit &fit) { return CapsuleMetrics::capsuleFrameWidth(fit); };
    // A capsule on its way out is preferred, so a round that starts during the collapse takes it
    // over. Otherwise the capsule qualifies only while it is the current panel.
    FloatingHUDPanel *candidate = m_closingCapsule ? m_closingCapsule.data()
                                                   : (m_capsulePanel && m_panel == m_capsulePanel ? m_capsulePanel.data() : nullptr);
    // The state still holds the scene on screen at this point, so the comparison must come before
    // setScene.
    if (candidate && candidate->isVisible() && widthClass(m_hudState.scene().statusFit) == widthClass(scene.statusFit)) {
        // Stops the pending close and undoes the collapse. It also clears m_closingCapsule, which
        // is why the candidate was taken as a plain pointer beforehand.
        cancelCapsuleClose();
        m_hudState.setScene(scene);
        candidate->onEscape = scene.onCancel;
        m_panel = candidate;
        if (opening) {
            placePanel(*candidate);
            candidate->orderFrontRegardless();
        }
        logCapsule(QStringLiteral("capsule reuse opening=") + bit(opening), candidate);
        return candidate;
    }

    // Remembered before cancelCapsuleClose forgets it, because this panel does not fit the new
    // scene and is closed at once.
    const QPointer<FloatingHUDPanel> closing = m_closingCapsule;
    cancelCapsuleClose();
    if (closing)
        closing->closePanel();
    FloatingHUDPanel *panel = makeCapsulePanel(scene);
    if (m_panel)
        m_panel->closePanel();
    m_panel = panel;
    m_capsulePanel = panel;
    placePanel(*panel);
    // Transparent before it is raised, so the panel does not flash at full opacity ahead of the
    // fade.
    panel->setAlpha(0);
    panel->orderFrontRegardless();
    panel->fadeIn(kFadeInSeconds);
    logCapsule(QStringLiteral("capsule new opening=") + bit(opening), panel);
    return panel;
}

// Closes in two timed stages: wait for the delay, then collapse for 0.2 s and release the panel.
// With a delay of 0.26 the collapse starts at 260 ms and the panel goes at 460 ms. Until then
// presentCapsule can take the panel back.
void HUDController::closeCapsule(FloatingHUDPanel *panel, double delaySeconds)
{
    m_closingCapsule = panel;
    m_capsuleCloseTask.cancel();
    const QPointer<FloatingHUDPanel> target = panel;
    m_capsuleCloseTask = Scheduler::shared().after(millis(delaySeconds), this, [this, target] {
        // The close is void if the panel was released or another capsule, or none, is now the
        // closing one.
        if (!target || m_closingCapsule != target)
            return;
        m_hudState.setCollapsing(true);
        // The second stage takes the place of the first in the same task, so cancelCapsuleClose
        // stops whichever is pending.
        m_capsuleCloseTask = Scheduler::shared().after(millis(kCollapseSeconds), this, [this, target] {
            if (!target || m_closingCapsule != target)
                return;
            cancelCapsuleClose();
            target->closePanel();
            fnTrace(QStringLiteral("hud capsule closed current=") + (m_panel && m_panel != target ? QStringLiteral("other") : QStringLiteral("none")));
        });
    });
}

// The collapse flag belongs to the shared state, not to one panel: left set, it would show the
// next capsule collapsed.
void HUDController::cancelCapsuleClose()
{
    m_capsuleCloseTask.cancel();
    m_capsuleCloseTask = {};
    m_closingCapsule = nullptr;
    m_hudState.setCollapsing(false);
}

void HUDController::dismiss()
{
    // Read before anything below clears m_panel, for the trace.
    const bool hadPanel = m_panel;
    fnTrace(QStringLiteral("hud dismiss hadPanel=") + bit(hadPanel) + QStringLiteral(" processing=") + bit(m_currentIsProcessing));
    m_updateNotice.active = false;
    m_surfaceWave->stop();
    hideBasicTip();
    m_dismissTask.cancel();
    m_dismissTask = {};
    closeLanguageList();
    m_languageEntry.reset();
    m_hudState.setLanguageListOpen(false);
    m_hudState.resetWave();
    m_activeCancel = {};
    m_progressTimingToken.reset();
    // Dropped before the bar is run to its end below, so the fill that dismissal starts does not
    // report a completed round.
    m_hudState.setOnProgressFilled({});
    removeEscapeMonitors();

    // A thinking capsule gets 0.26 s, enough for the 0.2 s fill, before it starts to close.
    // m_panel is cleared at once, so callers already see no current panel while the bar finishes.
    if (m_currentIsProcessing && m_panel) {
        m_currentIsProcessing = false;
        m_hudState.setProgressCompletionDuration(0.2); // the bar runs to its end first
        FloatingHUDPanel *panel = m_panel;
        m_panel = nullptr;
        if (panel == m_capsulePanel) {
            closeCapsule(panel, 0.26);
        } else {
            // A processing panel that is not the capsule has no collapse, so it is closed directly
            // after the same wait.
            const QPointer<FloatingHUDPanel> target = panel;
            Scheduler::shared().after(millis(0.26), this, [target] {
                if (target)
                    target->closePanel();
            });
        }
        return;
    }
    m_currentIsProcessing = false;
    if (FloatingHUDPanel *panel = m_panel) {
        if (panel == m_capsulePanel)
            closeCapsule(panel, 0);
        else
            panel->closePanel();
    }
    m_panel = nullptr;
}

// Dismisses whatever is current when the time comes, without comparing panels. Its callers
// therefore cancel the previous task before they present.
void HUDController::dismissAfter(double seconds)
{
    m_dismissTask = Scheduler::shared().after(millis(seconds), this, [this] { dismiss(); });
}

// Acts only if the same panel is still current. IDs are compared rather than addresses, since a
// new panel may be allocated where an old one was. A capsule reused for another scene keeps its ID
// and so still counts as the same.
void HUDController::scheduleDismiss(double seconds)
{
    m_dismissTask.cancel();
    const PanelID remembered = m_panel ? idOf(m_panel) : 0;
    m_dismissTask = Scheduler::shared().after(millis(seconds), this, [this, remembered] {
        if ((m_panel ? idOf(m_panel) : 0) == remembered)
            dismiss();
    });
}

// --- Escape

void HUDController::installEscapeMonitors(Action onEscape)
{
    // The earlier binding goes first, so at most one local monitor exists. An empty action thereby
    // just unbinds Escape.
    removeEscapeMonitors();
    if (!onEscape)
        return;
    // Bound even without a keyboard, so that runActiveCancel works for the global Escape.
    m_escapeAction = onEscape;
    // The global monitor is the shortcut layer's Escape (the router's session cancel asks
    // runActiveCancel); this one sees Escape in Velor's own windows.
    if (m_keyboard) {
        m_localEscapeMonitor = m_keyboard->addLocalMonitor(GlobalKeyboard::keyDownMask, [this](const KeyboardEvent &event) {
            if (event.keyCode != VirtualKey::escape)
                return GlobalKeyboard::TapVerdict::pass;
            runActiveCancel();
            return GlobalKeyboard::TapVerdict::swallow;
        });
    }
}

void HUDController::removeEscapeMonitors()
{
    if (m_localEscapeMonitor && m_keyboard)
        m_keyboard->removeMonitor(*m_localEscapeMonitor);
    // The id is forgotten even if the keyboard is already gone.
    m_localEscapeMonitor.reset();
    m_escapeAction = {};
}

// --- rounds

void HUDController::prepareRound(Mode mode, double openGrowSeconds, std::function<void(bool)> knowledgeToggle,
                                    const std::optional<HUDLanguageEntry> &languageEntry)
{
    // The previous round's wave is stopped before the next is prepared. The knowledge toggle is
    // stored here because the presenters copy it into their scene afterwards.
    m_surfaceWave->stop();
    m_hudState.setOpenGrowSeconds(openGrowSeconds);
    m_surfaceWave->prepare();
    m_knowledgeToggle = std::move(knowledgeToggle);
    m_hudState.setKnowledgeAvailable(false);
    m_hudState.setKnowledgeEnabled(false);
    setPreviewMode(mode);
    setLanguageEntry(languageEntry);
    m_languageListUsesOwnPanel = true;
    m_hudState.resetWave();
}

void HUDController::publishProgress(Mode mode, const std::optional<QString> &subtitle,
                                       const std::optional<ThinkingProgressTiming> &timing)
{
    m_hudState.setSubtitle(subtitle);
    // The shortened completion and its callback belong to the previous round. They are cleared
    // before the new timing is set, or the new bar would finish early.
    m_hudState.setProgressCompletionDuration(std::nullopt);
    m_hudState.setOnProgressFilled({});
    m_hudState.setProgressTiming(timing ? *timing : defaultTiming(mode));
}

QUuid HUDController::showListening(const Listening &request)
{
    prepareRound(request.mode, request.openGrowSeconds, request.knowledgeToggle, request.languageEntry); // 1-8
    const QUuid token = QUuid::createUuid();
    const bool both = request.onCancel && request.onConfirm;
    // With both buttons and a waveform, exactly one of these two flags is set: warming if the
    // microphone is not ready yet, the pending wave if it is. Either one lets microphoneDidStart
    // start the wave; without both buttons it stays off.
    m_hudState.setMicWarming(both && request.showsWaveform && !request.micReady); // 9
    m_readyWavePending = both && request.showsWaveform && request.micReady;
    publishProgress(request.mode, request.subtitle, request.progressTiming); // 10-11
    m_currentIsProcessing = request.isProcessing;                           // 12
    // Only a processing round keeps its token. For a listening round the returned token matches
    // nothing, so completeProgress called with it runs its action at once.
    m_progressTimingToken = request.isProcessing ? std::optional<QUuid>(token) : std::nullopt;
    m_dismissTask.cancel();                                                 // 13

    const QPointer<HUDController> self = this;
    std::function<void()> languageTap;                                      // 14
    if (request.languageEntry) {
        languageTap = [self] {
            if (self)
                self->toggleLanguageList();
        };
    }
    const bool hasAction = request.onCancel || request.onConfirm;
    // Capsules with buttons or a progress bar share one fixed fit, which lets recording turn into
    // processing in the same panel. Only a plain message is measured, by its subtitle or else by
    // the mode's localised name.
    HUDStatusLineFit fit{240, 1};                                        // 16
    if (!request.isProcessing && !hasAction)
        fit = HUDStatusLineFit::measure(request.subtitle.value_or(L10n::format(ShortcutHUDView::rawValue(request.mode))));
    HUDScene scene;                                                      // 17
    scene.mode = request.mode;
    scene.subtitle = request.subtitle;
    scene.showsWaveform = request.showsWaveform && hasAction;               // 15
    scene.isProcessing = request.isProcessing;
    scene.onLanguageTap = languageTap;
    scene.statusFit = fit;
    scene.onCancel = request.onCancel;
    scene.onConfirm = request.onConfirm;
    scene.onKnowledgeToggle = m_knowledgeToggle;
    // Only a warming microphone counts as opening, so a visible capsule reused with the microphone
    // ready stays where it is.
    presentCapsule(scene, m_hudState.isMicWarming());

    if (request.onCancel) {                                                 // 18
        // The first Escape closes an open language list and leaves the round running; the next one
        // cancels it. The cancel action is copied in, so it does not depend on the controller
        // still being there.
        m_activeCancel = [self, cancel = request.onCancel] {
            if (self && self->dismissLanguageListWithoutPick())
                return;
            cancel();
        };
    } else {
        m_activeCancel = {};
    }
    installEscapeMonitors(m_activeCancel);
    if (request.autoDismiss)                                                // 19
        dismissAfter(request.dismissAfter);
    return token;                                                           // 20
}

void HUDController::showStatus(const QString &text, Mode mode) { presentStatus(text, mode, text); }

void HUDController::showFailure(const QString &text, Mode mode, bool recordingKept)
{
    presentStatus(text, mode, recordingKept ? HUDAnnouncements::keptInHistory(text) : text);
}

// Shows a line without buttons for 2.8 s. Escape is unbound, and what a screen reader hears may be
// longer than the line shown.
void HUDController::presentStatus(const QString &text, Mode mode, const QString &spoken)
{
    prepareRound(mode, 0.2, {}, std::nullopt);
    m_hudState.setMicWarming(false);
    m_readyWavePending = false;
    publishProgress(mode, text, std::nullopt);
    m_currentIsProcessing = false;
    m_progressTimingToken.reset();
    m_dismissTask.cancel();
    HUDScene scene;
    scene.mode = mode;
    scene.subtitle = text;
    scene.statusFit = HUDStatusLineFit::measure(text);
    scene.onKnowledgeToggle = m_knowledgeToggle;
    FloatingHUDPanel *panel = presentCapsule(scene, m_hudState.isMicWarming());
    m_activeCancel = {};
    removeEscapeMonitors();
    dismissAfter(kStatusSeconds);
    // Announced last, once the panel has its content and is on screen, because the announcer is
    // looked up in that content.
    panel->announce(spoken);
}

QUuid HUDController::showProcessing(Mode mode, const std::optional<QString> &subtitle, const ThinkingProgressTiming &timing,
                                       Action onCancel)
{
    // Shares the listening round's preparation but grants no knowledge toggle or language entry,
    // so both are cleared for the thinking phase.
    prepareRound(mode, 0.2, {}, std::nullopt);
    m_hudState.setMicWarming(false);
    m_readyWavePending = false;
    publishProgress(mode, subtitle, timing);
    const QUuid token = QUuid::createUuid();
    m_currentIsProcessing = true;
    m_progressTimingToken = token;
    m_dismissTask.cancel();
    HUDScene scene;
    scene.mode = mode;
    scene.subtitle = subtitle;
    scene.isProcessing = true;
    scene.statusFit = {240, 1};
    scene.onCancel = onCancel;
    presentCapsule(scene, false);
    const QPointer<HUDController> self = this;
    if (onCancel) {
        m_activeCancel = [self, onCancel] {
            if (self && self->dismissLanguageListWithoutPick())
                return;
            onCancel();
        };
    } else {
        m_activeCancel = {};
    }
    installEscapeMonitors(m_activeCancel);
    return token;
}

// Starts the wave once per round. Both flags are cleared on the first call, so a repeated report,
// or one for a round that waits for no microphone, returns early.
void HUDController::microphoneDidStart()
{
    const bool warming = m_hudState.isMicWarming();
    const bool pending = m_readyWavePending;
    m_readyWavePending = false;
    if (warming)
        m_hudState.setMicWarming(false);
    else if (!pending)
        return;
    if (m_capsulePanel)
        m_surfaceWave->start(*m_capsulePanel, ShortcutHUDView::glowKey(m_previewMode));
}

void HUDController::updateLevel(double level, const std::vector<double> &bands)
{
    // Levels outside 0 to 1 are clamped, so 1.3 counts as 1.0, while the bands are passed on as
    // they come.
    if (m_panel)
        m_hudState.updateLevel(std::clamp(level, 0.0, 1.0), bands);
}

void HUDController::updateProgressTiming(const ThinkingProgressTiming &timing, const QUuid &token)
{
    // A timing computed for an earlier round carries an old token and is ignored.
    if (m_currentIsProcessing && m_progressTimingToken == token)
        m_hudState.setProgressTiming(timing);
}

// Runs `then` once on each path: at once if the token is missing or stale or no panel is visible,
// otherwise when the bar has filled or after 300 ms. The immediate paths do not dismiss anything.
void HUDController::completeProgress(const std::optional<QUuid> &token, Action then)
{
    if (!token || m_progressTimingToken != token) {
        if (then)
            then();
        return;
    }
    if (!m_panel || !m_panel->isVisible()) {
        if (then)
            then();
        return;
    }
    const QPointer<HUDController> self = this;
    // Shared by the copies of `fire` held by the fill callback and by the timer, so whichever
    // comes second does nothing.
    auto fired = std::make_shared<bool>(false);
    const auto fire = [self, fired, then, token] {
        if (*fired)
            return;
        *fired = true;
        if (then)
            then();
        // Checked after `then` has run, because `then` may have started a new round, whose panel
        // must stay.
        if (self && self->m_progressTimingToken == token) {
            // Cleared so that dismiss takes its plain path; otherwise it would run the full bar to
            // its end a second time.
            self->m_currentIsProcessing = false;
            self->dismiss();
        }
    };
    m_hudState.setOnProgressFilled(fire);
    m_hudState.setProgressCompletionDuration(0.1);
    // The fill may never report its end (hidden, stalled): the completion is not lost.
    Scheduler::shared().after(std::chrono::milliseconds(300), nullptr, fire);
}

void HUDController::updateSubtitle(const std::optional<QString> &subtitle)
{
    // An unchanged subtitle is skipped, which also spares the live caption a needless
    // repositioning.
    if (subtitle == m_hudState.subtitle())
        return;
    m_hudState.setSubtitle(subtitle);
    positionLiveCaptionPanel();
}

// --- prewarm and diagnostics

void HUDController::prewarm()
{
    if (m_didPrewarm)
        return;
    m_didPrewarm = true;
    // Asked during the launch, before the main window opens: the capsules are built a moment
    // later, so the window's first frame does not wait for panels it does not show (building
    // them costs about as much as the window itself).
    Scheduler::shared().after(kPrewarmDelay, this, [this] { buildPrewarmCapsules(); });
}

void HUDController::buildPrewarmCapsules()
{
    // Building a capsule replaces the shared scene, so a panel already on screen would otherwise
    // switch to the sample scenes.
    std::optional<HUDScene> remembered;
    if (m_panel)
        remembered = m_hudState.scene();
    HUDScene recording;
    recording.showsWaveform = true;
    recording.statusFit = {240, 1};
    recording.onCancel = [] {};
    // Empty actions suffice here: they make this scene carry both buttons, like a real recording.
    recording.onConfirm = [] {};
    recording.onKnowledgeToggle = m_knowledgeToggle;
    HUDScene message;
    message.subtitle = L10n::format(QStringLiteral("没有听到声音"));
    message.statusFit = HUDStatusLineFit::measure(*message.subtitle);
    message.onKnowledgeToggle = m_knowledgeToggle;
    for (const HUDScene &scene : {recording, message}) {
        FloatingHUDPanel *panel = makeCapsulePanel(scene); // built, laid out, never shown
        if (QQuickItem *root = panel->content())
            root->polish();
        // What remains of the work is the component cached in m_components, so the first real
        // capsule need not compile it.
        delete panel;
    }
    if (remembered)
        m_hudState.setScene(*remembered);
}

void HUDController::logCapsule(const QString &event, FloatingHUDPanel *panel)
{
    if (!panel)
        return;
    fnTrace(QStringLiteral("hud ") + event + QLatin1Char(' ') + describePanel(*panel));
    const QPointer<FloatingHUDPanel> target = panel;
    // Logged again after the 80 ms fade is long over, to show whether the panel settled, turned
    // opaque and is still the current one.
    Scheduler::shared().after(std::chrono::milliseconds(400), this, [this, target] {
        if (!target)
            return;
        fnTrace(QStringLiteral("hud capsule +400ms current=") + bit(m_panel == target) + QLatin1Char(' ') + describePanel(*target));
    });
}

QString HUDController::describePanel(FloatingHUDPanel &panel) const
{
    const QRect frame = panel.geometry();
    const QList<QScreen *> screens = QGuiApplication::screens();
    // The index comes from Qt's screen list, while the total and the pointer's screen come from
    // FloatingPanelSystem. -1 means no screen was found.
    const int screenIndex = panel.screen() ? int(screens.indexOf(panel.screen())) : -1;
    const FloatingPanelSystem &system = FloatingPanelSystem::shared();
    const QPoint pointer = system.pointer();
    int mouseScreen = -1;
    const QList<FloatingPanelSystem::Screen> known = system.screens();
    for (qsizetype i = 0; i < known.size(); ++i) {
        if (known.at(i).frame.contains(pointer)) {
            mouseScreen = int(i);
            break;
        }
    }
    // Each arg call fills the lowest-numbered markers still left, and a call with two strings
    // fills two, so the calls must keep the order of the numbers.
    return QStringLiteral("frame=%1,%2,%3x%4 screen=%5/%6 mouseScreen=%7 visible=%8 onScreen=%9 alpha=%10 collapsing=%11 warming=%12")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(screenIndex)
        .arg(known.size())
        .arg(mouseScreen)
        .arg(bit(panel.isVisible()), bit(panel.isExposed()))
        .arg(QString::asprintf("%.2f", panel.alpha()), bit(m_hudState.collapsing()), bit(m_hudState.isMicWarming()));
}


