// Triggering, taps and hold-to-talk. A press is a tap or a hold, told apart by one threshold of
// 0.4 s through three mechanisms: the dictate key state machine (dictate bound to a key), press
// holds (key bindings, hot keys and chords that fire on press) and modifier hold-to-talk
// (modifier-only bindings that fire on release). Every press ends in onAction, onHoldFinish or
// onHoldCancel, always queued on the GUI thread.
#include "shortcuts/GlobalShortcutManager.h"

#include "core/Log.h"

#include "platform/time/Clock.h"
#include "platform/time/Scheduler.h"

#include <cmath>

namespace {

// Event times older than this are not trusted.
constexpr quint64 kTrustedEventAgeNs = 10'000'000'000ULL;

} // namespace

void GlobalShortcutManager::trigger(ShortcutAction action)
{
    if (fnTraceEnabled())
        fnTrace(QStringLiteral("trigger action=%1 handler=%2").arg(action.rawValue()).arg(m_onAction ? 1 : 0));
    qCInfo(lcHotkey).noquote() << QStringLiteral("MAC-HOTKEY trigger action=%1").arg(action.rawValue());
    // The callback is read when the block runs, not when it is queued.
    queueCallback([action](GlobalShortcutManager &self) {
        if (self.m_onAction)
            self.m_onAction(action);
    });
}

void GlobalShortcutManager::holdFinish(ShortcutAction action)
{
    fnTrace(QStringLiteral("hold finish action=%1").arg(action.rawValue()));
    qCInfo(lcHotkey).noquote() << QStringLiteral("MAC-HOTKEY hold finish action=%1").arg(action.rawValue());
    queueCallback([action](GlobalShortcutManager &self) {
        if (self.onHoldFinish)
            self.onHoldFinish(action);
    });
}

void GlobalShortcutManager::holdCancel(ShortcutAction action)
{
    fnTrace(QStringLiteral("hold cancel action=%1").arg(action.rawValue()));
    qCInfo(lcHotkey).noquote() << QStringLiteral("MAC-HOTKEY hold cancel action=%1").arg(action.rawValue());
    queueCallback([action](GlobalShortcutManager &self) {
        if (self.onHoldCancel)
            self.onHoldCancel(action);
    });
}

void GlobalShortcutManager::holdStart(ShortcutAction action)
{
    fnTrace(QStringLiteral("hold start action=%1").arg(action.rawValue()));
    qCInfo(lcHotkey).noquote() << QStringLiteral("MAC-HOTKEY hold start action=%1").arg(action.rawValue());
    // A hold starts its action exactly like a tap; only its end differs.
    trigger(action);
}

// --- the dictate key --------------------------------------------------------------------------------

ShortcutModifiers GlobalShortcutManager::dictateRequiredModifiers() const
{
    if (m_activeDictateShortcut)
        return m_activeDictateShortcut->modifiers;
    const QList<KeyboardShortcut> list = bindings(ShortcutAction::dictate);
    return list.isEmpty() ? ShortcutModifiers(ShortcutModifiers::function) : list.first().modifiers;
}

void GlobalShortcutManager::dictateKeyDown(std::optional<KeyboardShortcut> shortcut)
{
    // Key repeats and the same press seen by several channels.
    if (m_dictateKeyIsDown)
        return;
    KeyboardShortcut active;
    if (shortcut) {
        active = *shortcut;
    } else if (m_activeDictateShortcut) {
        active = *m_activeDictateShortcut;
    } else {
        const QList<KeyboardShortcut> list = bindings(ShortcutAction::dictate);
        active = list.isEmpty() ? KeyboardShortcut{KeyboardShortcut::noKey, ShortcutModifiers::function, std::nullopt}
                                : list.first();
    }
    m_activeDictateShortcut = active;
    m_pressedBinding = std::pair(ShortcutAction(ShortcutAction::dictate), active);
    m_dictateKeyIsDown = true;
    m_dictateAwaitingModifierRelease = false;
    m_dictateKeyDownAt = now();
    if (active != characterViewerAlias())
        startMainKeyHoldTimer();
}

void GlobalShortcutManager::startMainKeyHoldTimer()
{
    m_mainKeyDictateHoldTimer.cancel();
    m_mainKeyDictateHoldTimer = {};
    m_mainKeyDictateHoldStarted = false;
    if (!askCanStartHold())
        return; // the press can only be a tap
    m_mainKeyDictateHoldTimer = Scheduler::shared().after(holdThreshold, this, [this] { mainKeyHoldTimerFired(); });
}

void GlobalShortcutManager::mainKeyHoldTimerFired()
{
    m_mainKeyDictateHoldTimer = {};
    if (!m_dictateKeyIsDown || isCapturingNow() || m_modifierHold.started || !askCanStartHold())
        return;
    m_mainKeyDictateHoldStarted = true;
    fnTrace(QStringLiteral("hold start action=dictate mainKey=1"));
    qCInfo(lcHotkey).noquote() << "MAC-HOTKEY hold start action=dictate mainKey=1";
    trigger(ShortcutAction::dictate);
    publishHeldAction();
}

void GlobalShortcutManager::dictateKeyUp(ShortcutModifiers modifiers, bool fromHotKey)
{
    const qint64 heldMs = m_dictateKeyDownAt ? qint64((now() - *m_dictateKeyDownAt) * 1000.0) : -1;
    const ShortcutModifiers required = dictateRequiredModifiers();
    // A hot key's release never defers: it does not tell which modifiers are still down.
    const bool stillHeld = !fromHotKey && modifiers.contains(required);
    qCInfo(lcHotkey).noquote() << QStringLiteral("MAC-HOTKEY dictate up heldMs=%1 longPress=false modifiersStillHeld=%2")
                                      .arg(heldMs)
                                      .arg(stillHeld ? QStringLiteral("true") : QStringLiteral("false"));
    if (!m_dictateKeyIsDown && !m_dictateAwaitingModifierRelease)
        return;
    if (m_mainKeyDictateHoldStarted) {
        resetDictateKeyState();
        holdFinish(ShortcutAction::dictate);
        return;
    }
    m_mainKeyDictateHoldTimer.cancel();
    m_mainKeyDictateHoldTimer = {};
    if (stillHeld) {
        // The tap completes when the binding's modifiers are let go (dictateModifiersChanged).
        m_dictateKeyIsDown = false;
        m_dictateAwaitingModifierRelease = true;
        qCInfo(lcHotkey).noquote() << "MAC-HOTKEY dictate up deferred waitingModifierRelease=true";
        return;
    }
    resetDictateKeyState();
    trigger(ShortcutAction::dictate);
}

void GlobalShortcutManager::dictateModifiersChanged(ShortcutModifiers modifiers)
{
    if (!m_dictateKeyIsDown && !m_dictateAwaitingModifierRelease)
        return;
    const bool stillHeld = modifiers.contains(dictateRequiredModifiers());
    qCInfo(lcHotkey).noquote()
        << QStringLiteral("MAC-HOTKEY dictate modifiers changed modifiers=%1 stillHeld=%2 awaiting=%3 longPress=false")
               .arg(modifiers.rawValue)
               .arg(stillHeld ? QStringLiteral("true") : QStringLiteral("false"))
               .arg(m_dictateAwaitingModifierRelease ? QStringLiteral("true") : QStringLiteral("false"));
    if (stillHeld)
        return;
    // Also while the key itself is still down, and after a main-key hold started: the press then
    // ends through onAction.
    resetDictateKeyState();
    trigger(ShortcutAction::dictate);
}

bool GlobalShortcutManager::dictateEngagedByFunctionKey() const
{
    if (!(m_dictateKeyIsDown || m_dictateAwaitingModifierRelease) || !m_activeDictateShortcut)
        return false;
    return m_activeDictateShortcut->modifiers.contains(ShortcutModifiers::function)
        || *m_activeDictateShortcut == characterViewerAlias();
}

void GlobalShortcutManager::publishHeldAction()
{
    const std::optional<ShortcutAction> held = heldAction();
    // A press becomes a hold at the threshold with no event of its own: look again then.
    m_pressHoldTimer.cancel();
    m_pressHoldTimer = {};
    if (!held && m_pressHold.pendingAction && m_pressHold.pendingKey) {
        const double left = m_pressHold.pressedAt + m_pressHold.holdThresholdSeconds - now();
        const auto delay = std::chrono::milliseconds(std::max<qint64>(1, qint64(std::ceil(left * 1000.0))));
        m_pressHoldTimer = Scheduler::shared().after(delay, this, [this] { publishHeldAction(); });
    }
    if (held == m_publishedHeldAction)
        return;
    m_publishedHeldAction = held;
    queueCallback([](GlobalShortcutManager &self) { Q_EMIT self.heldActionChanged(); });
}

std::optional<KeyboardShortcut> GlobalShortcutManager::pressedBinding(ShortcutAction action) const
{
    if (!m_pressedBinding || m_pressedBinding->first != action)
        return std::nullopt;
    return m_pressedBinding->second;
}

std::optional<ShortcutAction> GlobalShortcutManager::heldAction() const
{
    if (m_modifierHold.started && !m_modifierHold.cancelled)
        return m_modifierHold.started;
    if (m_mainKeyDictateHoldStarted)
        return ShortcutAction::dictate;
    if (m_pressHold.heldAt(now()))
        return m_pressHold.pendingAction;
    return std::nullopt;
}

// --- press holds ------------------------------------------------------------------------------------

void GlobalShortcutManager::releaseKeyCodeHold(const KeyboardEvent &event)
{
    if (!isMainThread() || !m_pressHold.pendingAction || !m_pressHold.pendingKey)
        return;
    if (m_pressHold.pendingKey->code() != event.keyCode)
        return;
    if (const std::optional<ShortcutAction> action = m_pressHold.release(HoldReleaseKey::keyCode(event.keyCode), now()))
        holdFinish(*action);
}

// --- modifier hold-to-talk --------------------------------------------------------------------------

std::optional<ShortcutAction> GlobalShortcutManager::holdReleaseActionFor(ShortcutModifiers kinds,
                                                                                ModifierSides sides) const
{
    for (const Binding &binding : m_holdReleaseBindings) {
        if (binding.shortcut.modifiers == kinds && binding.shortcut.acceptsSides(sides))
            return binding.action;
    }
    return std::nullopt;
}

GlobalShortcutManager::Step GlobalShortcutManager::modifierHoldStep(const KeyboardEvent &event,
                                                                          ShortcutModifiers kinds,
                                                                          ModifierSides sides,
                                                                          const FlagsResult &result)
{
    // A chord that fired on press is released as soon as its combination is no longer held.
    if (m_pressHold.pendingKey) {
        if (const KeyboardShortcut *held = m_pressHold.pendingKey->shortcut();
            held && (held->modifiers != kinds || !held->acceptsSides(sides))) {
            const HoldReleaseKey key = *m_pressHold.pendingKey;
            if (const std::optional<ShortcutAction> action = m_pressHold.release(key, now()))
                holdFinish(*action);
        }
    }
    if (m_holdReleaseBindings.isEmpty())
        return Step::none();

    const std::optional<ShortcutAction> holdAction = holdReleaseActionFor(kinds, sides);
    const std::optional<ShortcutAction> startedBefore = m_modifierHold.started;
    Step step = Step::none();
    if (result.started) {
        m_modifierHold = {};
        if (holdAction && !result.endReason && askCanStartHold()) {
            m_modifierHold.armed = holdAction;
            step = Step::arm();
        }
    } else if (!result.endReason) {
        if (m_modifierHold.armed && holdAction != m_modifierHold.armed)
            m_modifierHold.armed.reset(); // the timer is cancelled when the step is applied
    } else if (!m_modifierHold.started || m_modifierHold.cancelled) {
        m_modifierHold = {};
    } else {
        const ShortcutAction started = *m_modifierHold.started;
        m_modifierHold = {};
        using Kind = Detector::EndReason::Kind;
        if (result.fire == started) {
            step = Step::finish(started);
        } else if (result.endReason->kind == Kind::pressFired) {
            // A chord fired on press while this hold ran. The hold still ends with the release of
            // every key, so the action it started never keeps running with nothing held.
            step = Step::finish(started);
        } else {
            step = Step::cancel(started);
        }
    }
    measureHold(event, sides, result, holdAction, startedBefore);
    applyHoldStep(step);
    return step;
}

void GlobalShortcutManager::applyHoldStep(const Step &step)
{
    if (step.kind == Step::Kind::arm || !m_modifierHold.armed) {
        m_modifierHoldTimer.cancel();
        m_modifierHoldTimer = {};
    }
    switch (step.kind) {
    case Step::Kind::start:
        holdStart(*step.action);
        break;
    case Step::Kind::finish:
        holdFinish(*step.action);
        break;
    case Step::Kind::cancel:
        holdCancel(*step.action);
        break;
    case Step::Kind::none:
        break;
    case Step::Kind::arm:
        m_modifierHoldPointerDowns = m_keyboard.pointerButtonCount();
        m_modifierHoldTimer = Scheduler::shared().after(holdThreshold, this, [this] { modifierHoldTimerFired(); });
        break;
    }
}

void GlobalShortcutManager::modifierHoldTimerFired()
{
    m_modifierHoldTimer = {};
    std::optional<ShortcutAction> current;
    if (!isCapturingNow() && !m_modifierTaps.pressed.kinds.isEmpty())
        current = holdReleaseActionFor(m_modifierTaps.pressed.kinds, m_modifierTaps.pressed.sides);
    const bool allowed = askCanStartHold();
    Step step = Step::none();
    if (m_modifierHold.armed) {
        const ShortcutAction armed = *m_modifierHold.armed;
        m_modifierHold.armed.reset();
        // A mouse button pressed since arming means the user is doing something else with Fn held.
        if (current == armed && m_keyboard.pointerButtonCount() == m_modifierHoldPointerDowns && allowed) {
            m_modifierHold.started = armed;
            step = Step::start(armed);
        }
    }
    applyHoldStep(step);
    publishHeldAction();
}

// --- the hold measurement -----------------------------------------------------------------------------

std::pair<quint64, QString> GlobalShortcutManager::eventNanoseconds(const KeyboardEvent &event) const
{
    const quint64 nowNs = quint64(Clock::shared().uptime().count());
    const quint64 ts = event.timestampNs;
    if (ts == 0)
        return {nowNs, QStringLiteral("now")};
    // The layer stamps events on the same uptime clock; a stamp from the future or older than 10 s
    // is not trusted.
    if (ts <= nowNs && nowNs - ts < kTrustedEventAgeNs)
        return {ts, QStringLiteral("ev")};
    return {nowNs, QStringLiteral("now")};
}

void GlobalShortcutManager::measureHold(const KeyboardEvent &event, ModifierSides sides, const FlagsResult &result,
                                           std::optional<ShortcutAction> holdAction,
                                           std::optional<ShortcutAction> startedBefore)
{
    if (result.started) {
        m_holdMeasure.clear();
        m_holdMeasure.beganAt = eventNanoseconds(event).first;
    } else if (!m_holdMeasure.beganAt) {
        return;
    }
    if (!result.endReason) {
        // The gesture goes on (the change that began it included).
        m_holdMeasure.sides |= sides;
        if (holdAction && !m_holdMeasure.action)
            m_holdMeasure.action = holdAction->rawValue();
        return;
    }
    if (!m_holdMeasure.action) {
        m_holdMeasure.clear();
        return;
    }
    const auto [endedAt, clock] = eventNanoseconds(event);
    const quint64 began = *m_holdMeasure.beganAt;
    const quint64 heldMs = endedAt > began ? (endedAt - began) / 1'000'000 : 0;
    QString otherKeyAfter = QStringLiteral("-");
    if (m_holdMeasure.otherKeyAt) {
        const quint64 at = *m_holdMeasure.otherKeyAt;
        otherKeyAfter = QString::number(at > began ? (at - began) / 1'000'000 : 0);
    }
    using Kind = Detector::EndReason::Kind;
    const QString end = result.endReason->kind == Kind::pointer ? QStringLiteral("pointer") : result.endReason->text();
    const bool fired = result.fire && result.fire->rawValue() == *m_holdMeasure.action;
    qCInfo(lcHoldMeasure).noquote()
        << QStringLiteral("HOLD-MEASURE end=%1 heldMs=%2 otherKeyAfterMs=%3 kinds=%4 sides=%5 action=%6 fired=%7 hold=%8 clock=%9")
               .arg(end)
               .arg(heldMs)
               .arg(otherKeyAfter)
               .arg(result.gestureKinds.rawValue)
               .arg(m_holdMeasure.sides.rawValue)
               .arg(*m_holdMeasure.action)
               .arg(fired ? 1 : 0)
               .arg(startedBefore ? 1 : 0)
               .arg(clock);
    m_holdMeasure.clear();
}
