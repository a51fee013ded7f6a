#pragma once

#include "shortcuts/MacHoldMeasure.h"
#include "shortcuts/MacHoldRelease.h"
#include "shortcuts/MacHoldToTalk.h"
#include "shortcuts/MacKeyboardShortcut.h"
#include "shortcuts/MacModifierTapDetector.h"
#include "shortcuts/MacShortcutFeatureSource.h"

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

class MacShortcutListenerLifecycle;
class Preferences;
class SessionEvents;
struct MacSharedInputState;

// How far the manager can listen, for the settings page.
enum class MacShortcutAuthorizationStatus { unknown, listening, hotKeysOnly, needsPermission, unbound };

// A message shown under an action in settings.
struct MacShortcutCaptureNotice {
    MacShortcutAction action;
    QString text;
    friend bool operator==(const MacShortcutCaptureNotice &, const MacShortcutCaptureNotice &) = default;
};

// Progress of capturing a modifier-only binding.
struct MacModifierOnlyCapture {
    std::optional<MacKeyboardShortcut> pending;
    MacModifierSides touchedSides;
    MacShortcutModifiers unknownSideKinds;
    void clear() { *this = MacModifierOnlyCapture(); }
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
class MacGlobalShortcutManager : public QObject {
    Q_OBJECT

public:
    using Detector = MacModifierTapDetector<MacShortcutAction>;
    using Binding = Detector::Binding;
    using FlagsResult = Detector::FlagsResult;
    using Step = HoldStep<MacShortcutAction>;

    // Hot-key signature "VELR", first character in the most significant byte.
    static constexpr quint32 hotKeySignature = ('V' << 24) | ('E' << 16) | ('L' << 8) | 'R';
    // One threshold tells a tap from a hold, whatever binding fires the press.
    static constexpr std::chrono::milliseconds holdThreshold{400};

    MacGlobalShortcutManager(GlobalKeyboard &keyboard, SessionEvents &session, QObject *parent = nullptr);
    ~MacGlobalShortcutManager() override;

    // --- the application's callbacks (set at launch)
    // A hold ended with the release of its keys.
    std::function<void(MacShortcutAction)> onHoldFinish;
    // A hold was broken off.
    std::function<void(MacShortcutAction)> onHoldCancel;
    // Escape outside a capture: true after the session shown in the HUD was cancelled.
    std::function<bool()> onSessionCancel;
    // Whether a press may become a hold now (the voice session is idle or failed). Absent: no.
    std::function<bool()> canStartHold;

    // --- published state
    [[nodiscard]] MacShortcutAuthorizationStatus authorizationStatus() const { return m_authorizationStatus; }
    [[nodiscard]] const MacShortcutMap &shortcuts() const { return m_shortcuts; }
    // The action whose keys are held down as a hold now: a started hold-to-talk, a dictate key held
    // past the threshold, or a press hold whose keys are still down past it.
    [[nodiscard]] std::optional<MacShortcutAction> heldAction() const;
    [[nodiscard]] std::optional<MacShortcutAction> capturingAction() const { return m_capturingAction; }
    [[nodiscard]] std::optional<int> capturingShortcutIndex() const { return m_capturingShortcutIndex; }
    [[nodiscard]] const std::optional<MacShortcutCaptureNotice> &captureNotice() const { return m_captureNotice; }
    // False where global shortcuts cannot work at all (a Wayland session, no display).
    [[nodiscard]] bool globalShortcutsAvailable() const;

    // --- start, stop, registration (everything idempotent)
    void start(std::function<void(MacShortcutAction)> onAction);
    void stop();
    void bindFeatureOffActions(MacShortcutFeatureSource &source);
    [[nodiscard]] static std::set<MacShortcutAction> featureOffActions(const std::optional<Entitlements> &entitlements);
    void applyFeatureOffActions(const std::set<MacShortcutAction> &actions);
    [[nodiscard]] const std::set<MacShortcutAction> &featureOffActions() const { return m_featureOffActions; }
    [[nodiscard]] QList<MacShortcutAction> listenedActions() const;
    [[nodiscard]] bool requiresEventTap() const;
    [[nodiscard]] bool usesFunctionKey() const;
    void refreshRegistrations();
    void refreshAuthorizationStatus();
    void reenableEventTap();
    void resetDictateKeyState();
    [[nodiscard]] QString tapHealthDescription() const;
    // The action's stored list, or its default binding alone when the map has no entry.
    [[nodiscard]] QList<MacKeyboardShortcut> bindings(MacShortcutAction action) const;
    [[nodiscard]] const std::unordered_set<MacKeyboardShortcut> &systemReservedShortcuts() const { return m_systemReservedShortcuts; }
    [[nodiscard]] const std::map<quint32, MacShortcutAction> &hotKeyActionsByID() const { return m_hotKeyActionsByID; }
    [[nodiscard]] static QString buildIdentityDescription(const QString &executablePath);

    // --- stored bindings
    [[nodiscard]] static MacShortcutMap defaultShortcuts();
    [[nodiscard]] static MacShortcutMap loadShortcuts(const Preferences &preferences);
    static void saveShortcuts(const MacShortcutMap &shortcuts, Preferences &preferences);

    // --- capture in settings
    void beginCapture(MacShortcutAction action, std::optional<int> index);
    void cancelCapture();
    [[nodiscard]] bool isCapturing(MacShortcutAction action, std::optional<int> index) const;
    void resetToDefault(MacShortcutAction action);
    void removeShortcut(const MacKeyboardShortcut &shortcut, MacShortcutAction action);
    [[nodiscard]] std::optional<QString> conflictMessage(const MacKeyboardShortcut &candidate, MacShortcutAction excluding) const;
    void commitCapturedShortcut(const MacKeyboardShortcut &shortcut, MacShortcutAction action, std::optional<int> index);
    GlobalKeyboard::TapVerdict handleCaptureEvent(const KeyboardEvent &event);

    // --- the listeners' entry points
    GlobalKeyboard::TapVerdict handleTapEvent(const KeyboardEvent &event);
    void handleHotKeyEvent(quint32 id, quint32 kind);
    void handleDictateMonitorEvent(const KeyboardEvent &event);
    void rebuildModifierBindings();

    // --- triggering and holds
    void trigger(MacShortcutAction action);
    void holdFinish(MacShortcutAction action);
    void dictateKeyDown(std::optional<MacKeyboardShortcut> shortcut);
    void dictateKeyUp(MacShortcutModifiers modifiers, bool fromHotKey);
    void dictateModifiersChanged(MacShortcutModifiers modifiers);
    [[nodiscard]] bool dictateEngagedByFunctionKey() const;
    void startMainKeyHoldTimer();
    void mainKeyHoldTimerFired();
    void releaseKeyCodeHold(const KeyboardEvent &event);
    Step modifierHoldStep(const KeyboardEvent &event, MacShortcutModifiers kinds, MacModifierSides sides,
                          const FlagsResult &result);
    void applyHoldStep(const Step &step);
    void modifierHoldTimerFired();
    // An event's time in uptime nanoseconds, and which clock it came from ("ev" or "now").
    [[nodiscard]] std::pair<quint64, QString> eventNanoseconds(const KeyboardEvent &event) const;

    // --- the listener lifecycle's hooks
    void suspendListeners();
    void resumeListeners();

    // Where the tap writes the text-delivery service's input state (the shared one by default).
    void setSharedInputState(MacSharedInputState &state) { m_inputState = &state; }

    // Diagnostics counters.
    [[nodiscard]] int tapGeneration() const { return m_tapGeneration; }
    [[nodiscard]] int tapReenables() const { return m_tapReenables; }
    [[nodiscard]] bool dictateEventTapActive() const { return m_dictateEventTapActive; }

    // The alias that stands in for the dictate key when dictate is bound to Fn alone.
    [[nodiscard]] static MacKeyboardShortcut characterViewerAlias();

Q_SIGNALS:
    void authorizationStatusChanged();
    void shortcutsChanged();
    void capturingChanged();
    void captureNoticeChanged();

private:
    void setAuthorizationStatus(MacShortcutAuthorizationStatus status);
    void setCapturing(std::optional<MacShortcutAction> action, std::optional<int> index);
    void setCaptureNotice(std::optional<MacShortcutCaptureNotice> notice);
    void storeShortcuts(MacShortcutAction action, const QList<MacKeyboardShortcut> &list);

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
    [[nodiscard]] bool isMainThread() const;
    [[nodiscard]] bool isCapturingNow() const { return m_capturingAction.has_value(); }
    [[nodiscard]] bool dictateHasFunctionOnlyBinding() const;
    [[nodiscard]] bool isCharacterViewerAliasEvent(const KeyboardEvent &event) const;
    [[nodiscard]] bool isFunctionE(const KeyboardEvent &event) const;
    [[nodiscard]] bool isTapHandled(const MacKeyboardShortcut &shortcut) const;
    [[nodiscard]] bool matchesKeyEvent(const MacKeyboardShortcut &shortcut, const KeyboardEvent &event) const;
    [[nodiscard]] bool shouldConsume(const KeyboardEvent &event) const;
    [[nodiscard]] std::optional<MacShortcutAction> keyBindingAction(const KeyboardEvent &event) const;
    void handleBoundKey(const KeyboardEvent &event);
    void handleCharacterViewerAlias(const KeyboardEvent &event);
    void handleActionKey(MacShortcutAction action, const KeyboardEvent &event);
    void handleModifierFlags(const KeyboardEvent &event);
    void noteOtherKeyDown(const KeyboardEvent &event);
    void handleSystemDefinedEvent(const KeyboardEvent &event);
    void noteKeyDownForTextDelivery(const KeyboardEvent &event);
    void traceFlagsEvent(const KeyboardEvent &event, MacShortcutModifiers kinds, MacShortcutModifiers before,
                         const FlagsResult &result);
    void holdCancel(MacShortcutAction action);
    void holdStart(MacShortcutAction action);
    void measureHold(const KeyboardEvent &event, MacModifierSides sides, const FlagsResult &result,
                     std::optional<MacShortcutAction> holdAction, std::optional<MacShortcutAction> startedBefore);
    [[nodiscard]] std::optional<MacShortcutAction> holdReleaseActionFor(MacShortcutModifiers kinds,
                                                                      MacModifierSides sides) const;
    [[nodiscard]] MacShortcutModifiers dictateRequiredModifiers() const;
    [[nodiscard]] bool askCanStartHold() const { return canStartHold && canStartHold(); }
    [[nodiscard]] double now() const;
    // Calls `call` in a later turn of the GUI event loop while the manager still exists.
    void queueCallback(std::function<void(MacGlobalShortcutManager &)> call);

    GlobalKeyboard &m_keyboard;
    SessionEvents &m_session;
    MacSharedInputState *m_inputState;

    MacShortcutAuthorizationStatus m_authorizationStatus = MacShortcutAuthorizationStatus::unknown;
    MacShortcutMap m_shortcuts;
    std::optional<MacShortcutAction> m_capturingAction;
    std::optional<int> m_capturingShortcutIndex;
    std::optional<MacShortcutCaptureNotice> m_captureNotice;

    bool m_hotKeyHandlerInstalled = false;
    QList<quint64> m_hotKeyRefs;
    std::map<quint32, MacShortcutAction> m_hotKeyActionsByID;
    std::optional<quint64> m_localCaptureMonitor;
    QList<QMetaObject::Connection> m_captureLifecycleObservers;
    std::unordered_set<MacKeyboardShortcut> m_systemReservedShortcuts;
    std::unique_ptr<MacShortcutListenerLifecycle> m_listenerLifecycle;
    std::optional<quint64> m_localDictateKeyMonitor;
    std::optional<quint64> m_globalDictateKeyMonitor;
    MacModifierOnlyCapture m_modifierOnlyCapture;
    bool m_dictateEventTapActive = false;
    bool m_dictateKeyIsDown = false;
    bool m_dictateAwaitingModifierRelease = false;
    std::optional<double> m_dictateKeyDownAt;
    std::optional<MacKeyboardShortcut> m_activeDictateShortcut;
    Detector m_modifierTaps;
    QList<Binding> m_modifierOnlyBindings;
    QList<Binding> m_holdReleaseBindings;
    QList<Binding> m_holdPressBindings;
    MacHoldMeasure m_holdMeasure;
    MacHoldToTalk<MacShortcutAction> m_modifierHold;
    ScheduledCall m_modifierHoldTimer;
    quint64 m_modifierHoldPointerDowns = 0;
    MacHoldRelease<MacShortcutAction, HoldReleaseKey> m_pressHold;
    ScheduledCall m_mainKeyDictateHoldTimer;
    bool m_mainKeyDictateHoldStarted = false;
    bool m_swallowCurrentFlagsChanged = false;
    std::function<void(MacShortcutAction)> m_onAction;
    std::set<MacShortcutAction> m_featureOffActions;
    int m_tapGeneration = 0;
    int m_tapReenables = 0;
    quint64 m_tapFlagsSeen = 0;
    QMetaObject::Connection m_featureSwitchObserver;
    std::optional<std::set<MacShortcutAction>> m_lastFeatureOffValue;
};

// The shared "FN-TRACE" diagnostic line.
void fnTrace(const QString &text);
// Whether FN-TRACE lines are written at all: lines built from several values check it first, so the
// key path does not format text nobody reads.
[[nodiscard]] bool fnTraceEnabled();
// A key code as traces may show it: its number for escape, the modifier keys, function, navigation
// and arrow keys; "char" for every other key, so no typed character reaches a log.
[[nodiscard]] QString loggableKeyCode(qint64 keyCode);
