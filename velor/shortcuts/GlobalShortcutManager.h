#pragma once

#include "shortcuts/HoldMeasure.h"
#include "shortcuts/HoldRelease.h"
#include "shortcuts/HoldToTalk.h"
#include "shortcuts/KeyboardShortcut.h"
#include "shortcuts/ModifierTapDetector.h"
#include "shortcuts/ShortcutFeatureSource.h"

#include "platform/keyboard/GlobalKeyboard.h"
#include "platform/time/Scheduler.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>

class ShortcutListenerLifecycle;
class Preferences;
class SessionEvents;
struct SharedInputState;

// How far the manager can listen, for the settings page.
enum class ShortcutAuthorizationStatus { unknown, listening, hotKeysOnly, needsPermission, unbound };

// A message shown under an action in settings.
struct ShortcutCaptureNotice {
    ShortcutAction action;
    QString text;
    friend bool operator==(const ShortcutCaptureNotice &, const ShortcutCaptureNotice &) = default;
};

// Progress of capturing a modifier-only binding.
struct ModifierOnlyCapture {
    std::optional<KeyboardShortcut> pending;
    ModifierSides touchedSides;
    ShortcutModifiers unknownSideKinds;
    void clear() { *this = ModifierOnlyCapture(); }
};

// The single owner of the global shortcuts. It holds the live bindings, turns them into listeners
// that work whatever application is in front (registered hot keys for plain key combinations; the
// event tap for modifier-only bindings, Fn bindings and bindings that name a side; local monitors
// standing by for the dictate key), interprets every key event into taps and holds, and tells the
// application through a few callbacks which action was tapped, held or released. Every callback
// into the application is queued on the GUI thread, never made from inside an event handler
// (except the two questions canStartHold and onSessionCancel, which are asked synchronously).
//
// Everything runs on the GUI thread; time comes from Clock::shared() (uptime) and timers from
// Scheduler::shared().
class GlobalShortcutManager : public QObject {
    Q_OBJECT

public:
    using Detector = ModifierTapDetector<ShortcutAction>;
    using Binding = Detector::Binding;
    using FlagsResult = Detector::FlagsResult;
    using Step = HoldStep<ShortcutAction>;

    // Hot-key signature "VELR", first character in the most significant byte.
    static constexpr quint32 hotKeySignature = ('V' << 24) | ('E' << 16) | ('L' << 8) | 'R';
    // One threshold tells a tap from a hold, whatever binding fires the press.
    static constexpr std::chrono::milliseconds holdThreshold{400};

    GlobalShortcutManager(GlobalKeyboard &keyboard, SessionEvents &session, QObject *parent = nullptr);
    ~GlobalShortcutManager() override;

    // --- the application's callbacks (set at launch)
    // A hold ended with the release of its keys.
    std::function<void(ShortcutAction)> onHoldFinish;
    // A hold was broken off.
    std::function<void(ShortcutAction)> onHoldCancel;
    // Escape outside a capture: true after the session shown in the HUD was cancelled.
    std::function<bool()> onSessionCancel;
    // Whether a press may become a hold now (the voice session is idle or failed). Absent: no.
    std::function<bool()> canStartHold;
    // The first key of a chord that can end in a binding with a main key went down (at that
    // uptime, in nanoseconds); then every key of it is up again. While the main key is down its grab
    // keeps the keyboard focus from the window the user is typing in.
    std::function<void(quint64 sinceNs)> onShortcutKeysDown;
    std::function<void()> onShortcutKeysUp;

    // --- published state
    [[nodiscard]] ShortcutAuthorizationStatus authorizationStatus() const { return m_authorizationStatus; }
    [[nodiscard]] const ShortcutMap &shortcuts() const { return m_shortcuts; }
    // The action whose keys are held down as a hold now: a started hold-to-talk, a dictate key held
    // past the threshold, or a press hold whose keys are still down past it.
    [[nodiscard]] std::optional<ShortcutAction> heldAction() const;
    // Of the action's bindings, the one whose keys started its latest press; none when another
    // action was pressed since, or the press came from elsewhere.
    [[nodiscard]] std::optional<KeyboardShortcut> pressedBinding(ShortcutAction action) const;
    [[nodiscard]] std::optional<ShortcutAction> capturingAction() const { return m_capturingAction; }
    [[nodiscard]] std::optional<int> capturingShortcutIndex() const { return m_capturingShortcutIndex; }
    [[nodiscard]] const std::optional<ShortcutCaptureNotice> &captureNotice() const { return m_captureNotice; }
    // False where global shortcuts cannot work at all (a Wayland session, no display).
    [[nodiscard]] bool globalShortcutsAvailable() const;

    // --- start, stop, registration (everything idempotent)
    void start(std::function<void(ShortcutAction)> onAction);
    void stop();
    void bindFeatureOffActions(ShortcutFeatureSource &source);
    [[nodiscard]] static std::set<ShortcutAction> featureOffActions(const std::optional<Entitlements> &entitlements);
    void applyFeatureOffActions(const std::set<ShortcutAction> &actions);
    [[nodiscard]] const std::set<ShortcutAction> &featureOffActions() const { return m_featureOffActions; }
    [[nodiscard]] QList<ShortcutAction> listenedActions() const;
    [[nodiscard]] bool requiresEventTap() const;
    [[nodiscard]] bool usesFunctionKey() const;
    void refreshRegistrations();
    void refreshAuthorizationStatus();
    void reenableEventTap();
    void resetDictateKeyState();
    [[nodiscard]] QString tapHealthDescription() const;
    // The action's stored list, or its default binding alone when the map has no entry.
    [[nodiscard]] QList<KeyboardShortcut> bindings(ShortcutAction action) const;
    [[nodiscard]] const std::unordered_set<KeyboardShortcut> &systemReservedShortcuts() const { return m_systemReservedShortcuts; }
    [[nodiscard]] const std::map<quint32, ShortcutAction> &hotKeyActionsByID() const { return m_hotKeyActionsByID; }
    [[nodiscard]] static QString buildIdentityDescription(const QString &executablePath);

    // --- stored bindings
    [[nodiscard]] static ShortcutMap defaultShortcuts();
    [[nodiscard]] static ShortcutMap loadShortcuts(const Preferences &preferences);
    static void saveShortcuts(const ShortcutMap &shortcuts, Preferences &preferences);

    // --- capture in settings
    void beginCapture(ShortcutAction action, std::optional<int> index);
    void cancelCapture();
    [[nodiscard]] bool isCapturing(ShortcutAction action, std::optional<int> index) const;
    void resetToDefault(ShortcutAction action);
    void removeShortcut(const KeyboardShortcut &shortcut, ShortcutAction action);
    [[nodiscard]] std::optional<QString> conflictMessage(const KeyboardShortcut &candidate, ShortcutAction excluding) const;
    void commitCapturedShortcut(const KeyboardShortcut &shortcut, ShortcutAction action, std::optional<int> index);
    GlobalKeyboard::TapVerdict handleCaptureEvent(const KeyboardEvent &event);

    // --- the listeners' entry points
    GlobalKeyboard::TapVerdict handleTapEvent(const KeyboardEvent &event);
    void handleHotKeyEvent(quint32 id, quint32 kind);
    void handleDictateMonitorEvent(const KeyboardEvent &event);
    void rebuildModifierBindings();

    // --- triggering and holds
    void trigger(ShortcutAction action);
    // The binding of a registered hot key (its number names the action's slot).
    [[nodiscard]] std::optional<KeyboardShortcut> hotKeyBinding(quint32 id, ShortcutAction action) const;
    void holdFinish(ShortcutAction action);
    void dictateKeyDown(std::optional<KeyboardShortcut> shortcut);
    void dictateKeyUp(ShortcutModifiers modifiers, bool fromHotKey);
    void dictateModifiersChanged(ShortcutModifiers modifiers);
    [[nodiscard]] bool dictateEngagedByFunctionKey() const;
    void startMainKeyHoldTimer();
    void mainKeyHoldTimerFired();
    void releaseKeyCodeHold(const KeyboardEvent &event);
    Step modifierHoldStep(const KeyboardEvent &event, ShortcutModifiers kinds, ModifierSides sides,
                          const FlagsResult &result);
    void applyHoldStep(const Step &step);
    void modifierHoldTimerFired();
    // An event's time in uptime nanoseconds, and which clock it came from ("ev" or "now").
    [[nodiscard]] std::pair<quint64, QString> eventNanoseconds(const KeyboardEvent &event) const;

    // --- the listener lifecycle's hooks
    void suspendListeners();
    void resumeListeners();

    // Where the tap writes the text-delivery service's input state (the shared one by default).
    void setSharedInputState(SharedInputState &state) { m_inputState = &state; }

    // Diagnostics counters.
    [[nodiscard]] int tapGeneration() const { return m_tapGeneration; }
    [[nodiscard]] int tapReenables() const { return m_tapReenables; }
    [[nodiscard]] bool dictateEventTapActive() const { return m_dictateEventTapActive; }

    // The alias that stands in for the dictate key when dictate is bound to Fn alone.
    [[nodiscard]] static KeyboardShortcut characterViewerAlias();

Q_SIGNALS:
    // heldAction() changed (also when a press lasts long enough to be a hold); queued like every
    // other callback.
    void heldActionChanged();
    void authorizationStatusChanged();
    void shortcutsChanged();
    void capturingChanged();
    void captureNoticeChanged();

private:
    void setAuthorizationStatus(ShortcutAuthorizationStatus status);
    void setCapturing(std::optional<ShortcutAction> action, std::optional<int> index);
    void setCaptureNotice(std::optional<ShortcutCaptureNotice> notice);
    void storeShortcuts(ShortcutAction action, const QList<KeyboardShortcut> &list);

    void installHotKeyHandler();
    void installListenerLifecycle();
    void installEventTap();
    void tearDownEventTap();
    void installDictateKeyMonitors();
    void removeDictateKeyMonitors();
    void unregisterHotKeys();
    void readSystemReservedShortcuts();
    void updateInterceptedKeys();
    void resetTapsIfBindingsChanged(const QList<Binding> &from, const QList<Binding> &to);
    void installCaptureLifecycleObservers();
    void removeCaptureLifecycleObservers();

    // Key-event interpretation.
    GlobalKeyboard::TapVerdict interpretTapEvent(const KeyboardEvent &event);
    void trackShortcutKeys(const KeyboardEvent &event);
    [[nodiscard]] bool beginsKeyBinding(ShortcutModifiers kinds) const;
    void publishHeldAction();
    [[nodiscard]] bool isMainThread() const;
    [[nodiscard]] bool isCapturingNow() const { return m_capturingAction.has_value(); }
    [[nodiscard]] bool dictateHasFunctionOnlyBinding() const;
    [[nodiscard]] bool isCharacterViewerAliasEvent(const KeyboardEvent &event) const;
    [[nodiscard]] bool isFunctionE(const KeyboardEvent &event) const;
    [[nodiscard]] bool isTapHandled(const KeyboardShortcut &shortcut) const;
    [[nodiscard]] bool matchesKeyEvent(const KeyboardShortcut &shortcut, const KeyboardEvent &event) const;
    [[nodiscard]] bool shouldConsume(const KeyboardEvent &event) const;
    [[nodiscard]] std::optional<ShortcutAction> keyBindingAction(const KeyboardEvent &event) const;
    void handleBoundKey(const KeyboardEvent &event);
    void handleCharacterViewerAlias(const KeyboardEvent &event);
    void handleActionKey(ShortcutAction action, const KeyboardEvent &event);
    void handleModifierFlags(const KeyboardEvent &event);
    void noteOtherKeyDown(const KeyboardEvent &event);
    void handleSystemDefinedEvent(const KeyboardEvent &event);
    void noteKeyDownForTextDelivery(const KeyboardEvent &event);
    void traceFlagsEvent(const KeyboardEvent &event, ShortcutModifiers kinds, ShortcutModifiers before,
                         const FlagsResult &result);
    void holdCancel(ShortcutAction action);
    void holdStart(ShortcutAction action);
    void measureHold(const KeyboardEvent &event, ModifierSides sides, const FlagsResult &result,
                     std::optional<ShortcutAction> holdAction, std::optional<ShortcutAction> startedBefore);
    [[nodiscard]] std::optional<ShortcutAction> holdReleaseActionFor(ShortcutModifiers kinds,
                                                                      ModifierSides sides) const;
    [[nodiscard]] ShortcutModifiers dictateRequiredModifiers() const;
    [[nodiscard]] bool askCanStartHold() const { return canStartHold && canStartHold(); }
    [[nodiscard]] double now() const;
    // Calls `call` in a later turn of the GUI event loop while the manager still exists.
    void queueCallback(std::function<void(GlobalShortcutManager &)> call);

    GlobalKeyboard &m_keyboard;
    SessionEvents &m_session;
    SharedInputState *m_inputState;

    ShortcutAuthorizationStatus m_authorizationStatus = ShortcutAuthorizationStatus::unknown;
    ShortcutMap m_shortcuts;
    std::optional<ShortcutAction> m_capturingAction;
    std::optional<int> m_capturingShortcutIndex;
    std::optional<ShortcutCaptureNotice> m_captureNotice;

    bool m_hotKeyHandlerInstalled = false;
    QList<quint64> m_hotKeyRefs;
    std::map<quint32, ShortcutAction> m_hotKeyActionsByID;
    std::optional<quint64> m_localCaptureMonitor;
    QList<QMetaObject::Connection> m_captureLifecycleObservers;
    std::unordered_set<KeyboardShortcut> m_systemReservedShortcuts;
    std::unique_ptr<ShortcutListenerLifecycle> m_listenerLifecycle;
    std::optional<quint64> m_localDictateKeyMonitor;
    std::optional<quint64> m_globalDictateKeyMonitor;
    ModifierOnlyCapture m_modifierOnlyCapture;
    bool m_dictateEventTapActive = false;
    bool m_dictateKeyIsDown = false;
    bool m_dictateAwaitingModifierRelease = false;
    std::optional<double> m_dictateKeyDownAt;
    std::optional<KeyboardShortcut> m_activeDictateShortcut;
    std::optional<std::pair<ShortcutAction, KeyboardShortcut>> m_pressedBinding;
    Detector m_modifierTaps;
    QList<Binding> m_modifierOnlyBindings;
    QList<Binding> m_holdReleaseBindings;
    QList<Binding> m_holdPressBindings;
    HoldMeasure m_holdMeasure;
    HoldToTalk<ShortcutAction> m_modifierHold;
    ScheduledCall m_modifierHoldTimer;
    quint64 m_modifierHoldPointerDowns = 0;
    HoldRelease<ShortcutAction, HoldReleaseKey> m_pressHold;
    // Re-reads the held action when a pending press reaches the hold threshold.
    ScheduledCall m_pressHoldTimer;
    std::optional<ShortcutAction> m_publishedHeldAction;
    // The chord reported through onShortcutKeysDown: the modifier kinds last seen, and the other
    // keys pressed while it lasts that are still down.
    bool m_shortcutKeysDown = false;
    ShortcutModifiers m_shortcutKeysKinds;
    std::set<qint64> m_shortcutKeysPressed;
    ScheduledCall m_mainKeyDictateHoldTimer;
    bool m_mainKeyDictateHoldStarted = false;
    bool m_swallowCurrentFlagsChanged = false;
    std::function<void(ShortcutAction)> m_onAction;
    std::set<ShortcutAction> m_featureOffActions;
    int m_tapGeneration = 0;
    int m_tapReenables = 0;
    quint64 m_tapFlagsSeen = 0;
    QMetaObject::Connection m_featureSwitchObserver;
    std::optional<std::set<ShortcutAction>> m_lastFeatureOffValue;
};

// The shared "FN-TRACE" diagnostic line.
void fnTrace(const QString &text);
// Whether FN-TRACE lines are written at all: lines built from several values check it first, so the
// key path does not format text nobody reads.
[[nodiscard]] bool fnTraceEnabled();
// A key code as traces may show it: its number for escape, the modifier keys, function, navigation
// and arrow keys; "char" for every other key, so no typed character reaches a log.
[[nodiscard]] QString loggableKeyCode(qint64 keyCode);
