// What every incoming key event means: which handler it reaches, which events the tap swallows,
// how a key event is matched to a binding, how modifier changes reach the modifier-tap detector,
// and the key-down bookkeeping of the text-delivery service.
#include "shortcuts/GlobalShortcutManager.h"

#include "core/Log.h"
#include "shortcuts/SharedInputState.h"

#include "platform/time/Clock.h"

namespace {

using Verdict = GlobalKeyboard::TapVerdict;

// Keeps only which modifiers are down and drops left and right. Matching that cares about sides
// builds its own PressedModifiers instead.
ShortcutModifiers kindsOf(const KeyboardEvent &event) { return PressedModifiers(event.flags).kinds; }

// Tests the five kinds one by one, so Command+Shift gives 2 and Fn alone gives 1. Both keys of one
// kind held together still count once.
int kindCount(ShortcutModifiers kinds)
{
    int count = 0;
    for (qint64 kind : {ShortcutModifiers::command, ShortcutModifiers::control, ShortcutModifiers::option,
                        ShortcutModifiers::shift, ShortcutModifiers::function}) {
        if (kinds.contains(kind))
            ++count;
    }
    return count;
}

} // namespace

// The same value is handed to dictateKeyDown and later compared with m_activeDictateShortcut,
// which is how a release is traced back to this alias. It names no sides.
KeyboardShortcut GlobalShortcutManager::characterViewerAlias()
{
    return {VirtualKey::space, ShortcutModifiers::command | ShortcutModifiers::control, std::nullopt};
}

// --- binding lists for modifier-only gestures -------------------------------------------------------

void GlobalShortcutManager::rebuildModifierBindings()
{
    // The new list is built apart from the member so that old and new can be compared before the
    // old one is overwritten.
    QList<Binding> list;
    for (ShortcutAction action : listenedActions()) {
        for (const KeyboardShortcut &shortcut : bindings(action)) {
            if (!shortcut.isModifierOnly())
                continue;
            // Chords of other actions fire as soon as they are down, so they can be pressed while a
            // single-kind binding (Fn) is held; dictate and single kinds fire when let go.
            const ModifierTapStyle style = action != ShortcutAction::dictate && kindCount(shortcut.modifiers) > 1
                ? ModifierTapStyle::onPress
                : ModifierTapStyle::onRelease;
            list.append({action, shortcut, style});
        }
    }
    // Must come before the assignment below, since it still needs the old bindings.
    resetTapsIfBindingsChanged(m_modifierOnlyBindings, list);
    m_modifierOnlyBindings = list;
    // The two hold lists split the hold-capable part of the list just stored by firing style, so
    // they have to be rebuilt whenever it changes.
    m_holdReleaseBindings.clear();
    m_holdPressBindings.clear();
    for (const Binding &binding : std::as_const(m_modifierOnlyBindings)) {
        if (!binding.action.isHoldCapable())
            continue;
        if (binding.style == ModifierTapStyle::onRelease)
            m_holdReleaseBindings.append(binding);
        else
            m_holdPressBindings.append(binding);
    }
    // An entry gives the action, then m with the modifier bits, s with the side bits and P or R
    // for the style. s0 stands for a binding that names no sides.
    QStringList entries;
    for (const Binding &binding : std::as_const(m_modifierOnlyBindings)) {
        entries << QStringLiteral("%1=m%2s%3%4")
                       .arg(binding.action.rawValue())
                       .arg(binding.shortcut.modifiers.rawValue)
                       .arg(binding.shortcut.sides ? binding.shortcut.sides->rawValue : 0)
                       .arg(binding.style == ModifierTapStyle::onPress ? QStringLiteral("P") : QStringLiteral("R"));
    }
    fnTrace(QStringLiteral("bindings ") + entries.join(QLatin1Char(',')));
}

// Rebinding while modifiers are held drops the gesture in progress only if a binding it has
// already matched was added, removed, altered or reordered. Changes to bindings this gesture never
// matched leave it running, and with no modifier held there is nothing to drop.
void GlobalShortcutManager::resetTapsIfBindingsChanged(const QList<Binding> &from, const QList<Binding> &to)
{
    if (m_modifierTaps.pressed.kinds.isEmpty())
        return;
    const auto matched = [this](const QList<Binding> &list) {
        QList<Binding> result;
        for (const Binding &binding : list) {
            if (m_modifierTaps.everMatched.contains(binding.shortcut))
                result.append(binding);
        }
        return result;
    };
    if (matched(from) != matched(to))
        m_modifierTaps.reset();
}

// --- matching -------------------------------------------------------------------------------------

bool GlobalShortcutManager::dictateHasFunctionOnlyBinding() const
{
    // Compares for equality, so a dictate binding of Fn+Shift does not count as function-only.
    for (const KeyboardShortcut &shortcut : bindings(ShortcutAction::dictate)) {
        if (shortcut.isModifierOnly() && shortcut.modifiers == ShortcutModifiers::function)
            return true;
    }
    return false;
}

// Uses containment, so Command+Control+Shift+Space matches as well. Once Command or Control has
// been let go the release of Space no longer matches, which is why callers also compare
// m_activeDictateShortcut.
bool GlobalShortcutManager::isCharacterViewerAliasEvent(const KeyboardEvent &event) const
{
    return dictateHasFunctionOnlyBinding() && event.keyCode == VirtualKey::space
        && kindsOf(event).contains(ShortcutModifiers::command | ShortcutModifiers::control);
}

// Such an event is swallowed by shouldConsume, leaves a held gesture alone in noteOtherKeyDown,
// and is dropped by handleBoundKey before bindings are looked up.
bool GlobalShortcutManager::isFunctionE(const KeyboardEvent &event) const
{
    return event.keyCode == VirtualKey::e && kindsOf(event).contains(ShortcutModifiers::function) && usesFunctionKey();
}

// Decides which key bindings are served here and not by a registered hot key. Modifier-only
// bindings are refused because m_modifierTaps recognises them from modifier changes, not from a
// main key.
bool GlobalShortcutManager::isTapHandled(const KeyboardShortcut &shortcut) const
{
    if (shortcut.isModifierOnly())
        return false;
    if (shortcut.modifiers.contains(ShortcutModifiers::function) || shortcut.sides)
        return true;
    // A combination the system keeps for itself cannot be a hot key; the tap serves it.
    return m_systemReservedShortcuts.count(KeyboardShortcut{shortcut.keyCode, shortcut.modifiers, std::nullopt}) > 0;
}

// The held kinds must equal the binding's: with Command+K bound, Command+Shift+K does not match.
// handleDictateMonitorEvent is deliberately looser and accepts extra modifiers.
bool GlobalShortcutManager::matchesKeyEvent(const KeyboardShortcut &shortcut, const KeyboardEvent &event) const
{
    const PressedModifiers held(event.flags);
    return shortcut.keyCode == event.keyCode && shortcut.modifiers == held.kinds && shortcut.acceptsSides(held.sides);
}

// The first match in the order of listenedActions wins, so if two actions share a combination the
// later one is not reached through the tap.
std::optional<ShortcutAction> GlobalShortcutManager::keyBindingAction(const KeyboardEvent &event) const
{
    for (ShortcutAction action : listenedActions()) {
        for (const KeyboardShortcut &shortcut : bindings(action)) {
            if (shortcut.isModifierOnly() || !isTapHandled(shortcut))
                continue;
            if (matchesKeyEvent(shortcut, event))
                return action;
        }
    }
    return std::nullopt;
}

// Only answers whether the focused application should be denied the event and changes no state. It
// reads what earlier steps left behind, so for a modifier change handleModifierFlags must have run
// first, and for a dictate key-up the handler must not have run yet.
bool GlobalShortcutManager::shouldConsume(const KeyboardEvent &event) const
{
    if (isCapturingNow())
        return false;
    if (event.isKeyDown() || event.isKeyUp()) {
        if (isCharacterViewerAliasEvent(event)) {
            if (event.isKeyDown())
                return true;
            // A release is swallowed only if dictate is engaged. Otherwise the matching press was
            // not taken here and the application should see the release.
            return m_dictateKeyIsDown || m_activeDictateShortcut == characterViewerAlias();
        }
        // Covers letting go of Command or Control before Space: the event no longer looks like the
        // alias, but the press was swallowed, so its release has to be swallowed too.
        if (event.isKeyUp() && event.keyCode == VirtualKey::space && m_activeDictateShortcut == characterViewerAlias())
            return true;
        if (isFunctionE(event))
            return true;
    }
    if (event.isFlagsChanged())
        return m_swallowCurrentFlagsChanged;
    const std::optional<ShortcutAction> action = keyBindingAction(event);
    if (!action)
        return false;
    if (*action != ShortcutAction::dictate)
        return true;
    // A dictate press is always taken, while its release is taken only if the dictate key counts
    // as down.
    return event.isKeyDown() ? true : m_dictateKeyIsDown;
}

// --- the tap callback -----------------------------------------------------------------------------

GlobalKeyboard::TapVerdict GlobalShortcutManager::handleTapEvent(const KeyboardEvent &event)
{
    // The chord's first key is reported before what it triggers, its end after what it finishes.
    trackShortcutKeys(event);
    const Verdict verdict = interpretTapEvent(event);
    // A chord ends only when no modifier and no recorded key is left. If Command+K is released
    // Command first, the kinds are empty but K is still in the set, so the end waits for K to come
    // up.
    if (m_shortcutKeysDown && m_shortcutKeysKinds.isEmpty() && m_shortcutKeysPressed.empty()) {
        m_shortcutKeysDown = false;
        // The handler is tested inside the queued call because it may be replaced or cleared
        // before that call runs.
        queueCallback([](GlobalShortcutManager &self) {
            if (self.onShortcutKeysUp)
                self.onShortcutKeysUp();
        });
    }
    publishHeldAction();
    return verdict;
}

// The order of the branches carries meaning: tap failures, then system events, then capture, then
// per-type bookkeeping, and only then the question whether to swallow. The bookkeeping must come
// first because shouldConsume reads its results.
GlobalKeyboard::TapVerdict GlobalShortcutManager::interpretTapEvent(const KeyboardEvent &event)
{
    using Type = KeyboardEvent::Type;
    if (event.type == Type::tapDisabledByTimeout || event.type == Type::tapDisabledByUserInput) {
        fnTrace(QStringLiteral("tap disabled by=")
                + (event.type == Type::tapDisabledByTimeout ? QStringLiteral("timeout") : QStringLiteral("userInput")));
        // The tap delivers nothing more once it has been disabled, so it is turned on again at
        // once.
        reenableEventTap();
        return Verdict::pass;
    }
    const bool keyEvent = event.isKeyDown() || event.isKeyUp() || event.isFlagsChanged();
    // The power key is sent with the non-key events even though it can arrive as an ordinary key
    // event. It always passes through.
    if (!keyEvent || event.keyCode == VirtualKey::power) {
        handleSystemDefinedEvent(event);
        return Verdict::pass;
    }
    // Key-ups are not part of capture. They continue below, where shouldConsume answers false
    // during capture and lets them pass.
    if (isCapturingNow() && (event.isKeyDown() || event.isFlagsChanged()) && isMainThread())
        return handleCaptureEvent(event);

    if (event.isFlagsChanged()) {
        // Sets m_swallowCurrentFlagsChanged, which shouldConsume returns further down. Asked
        // before this call, it would give the answer for the previous modifier change.
        handleModifierFlags(event);
    } else if (event.keyCode == VirtualKey::globe && usesFunctionKey()) {
        // Press and release are both swallowed here, before noteOtherKeyDown, so the globe key
        // does not void a tap that is being followed.
        if (event.isKeyDown())
            fnTrace(QStringLiteral("globe key 179 down swallowed"));
        return Verdict::swallow;
    } else if (event.isKeyUp()) {
        // Runs for the release of any key, before matching, because a hold begun by
        // handleActionKey is tied to the key code alone. Releasing Command before K must not leave
        // the hold on K running.
        releaseKeyCodeHold(event);
        if (!shouldConsume(event))
            return Verdict::pass;
        // consumed below
    } else {
        // Comes before the Escape check, so Escape voids a modifier tap in progress even when it
        // is used up by cancelling a session.
        noteOtherKeyDown(event);
        if (isMainThread() && !isCapturingNow() && event.keyCode == VirtualKey::escape && onSessionCancel) {
            // A handler that returns false had nothing to cancel, and Escape then goes on like any
            // other key.
            if (onSessionCancel())
                return Verdict::swallow;
        }
    }

    // Key-ups were already judged in their own branch. A key-down is noted for text delivery only
    // when it passes, since a swallowed key never reaches the focused application.
    if (!event.isKeyUp() && !shouldConsume(event)) {
        if (event.isKeyDown())
            noteKeyDownForTextDelivery(event);
        return Verdict::pass;
    }
    // The verdict is already settled, so the handler may change the dictate state that
    // shouldConsume has read. Off the main thread the event is captured by value, because the
    // queued call can run after this one has returned.
    if (isMainThread()) {
        handleBoundKey(event);
    } else {
        const KeyboardEvent copy = event;
        queueCallback([copy](GlobalShortcutManager &self) { self.handleBoundKey(copy); });
    }
    return Verdict::swallow;
}

// --- the keys of a chord --------------------------------------------------------------------------

bool GlobalShortcutManager::beginsKeyBinding(ShortcutModifiers kinds) const
{
    // The empty set is a subset of every binding, so without this check letting go of all
    // modifiers would count as starting a chord.
    if (kinds.isEmpty())
        return false;
    for (ShortcutAction action : listenedActions()) {
        for (const KeyboardShortcut &shortcut : bindings(action)) {
            // Accepts a partly pressed combination. With only Command+Shift+K bound, Command alone
            // or Command+Shift qualifies, but Command+Option does not.
            if (!shortcut.isModifierOnly() && kinds.isSubset(shortcut.modifiers))
                return true;
        }
    }
    return false;
}

void GlobalShortcutManager::trackShortcutKeys(const KeyboardEvent &event)
{
    const bool keyEvent = event.isKeyDown() || event.isKeyUp() || event.isFlagsChanged();
    // Events posted by this process are left out, so keys the application sends itself neither
    // open a chord nor keep one open.
    if (!keyEvent || event.fromThisProcess || !isMainThread() || isCapturingNow())
        return;
    const ShortcutModifiers kinds = kindsOf(event);
    // Updated even when no chord is open, because the next modifier change needs the true previous
    // state to tell a fresh press from an addition.
    const ShortcutModifiers before = std::exchange(m_shortcutKeysKinds, kinds);
    // Every binding with a main key holds a modifier (the stored bindings are kept so), pressed
    // before its main key: a chord begins with modifiers such a binding holds. A key missed while
    // the tap was off cannot keep an earlier chord open past the modifiers' next press.
    if (event.isFlagsChanged() && (!m_shortcutKeysDown || before.isEmpty()) && beginsKeyBinding(kinds)) {
        m_shortcutKeysDown = true;
        m_shortcutKeysPressed.clear();
        // The event's own time is captured now, as the queued callback runs later and would
        // otherwise report a late start.
        const quint64 since = eventNanoseconds(event).first;
        queueCallback([since](GlobalShortcutManager &self) {
            if (self.onShortcutKeysDown)
                self.onShortcutKeysDown(since);
        });
    }
    if (!m_shortcutKeysDown)
        return;
    // While a chord is open any key is recorded, bound or not. A key held since before the chord
    // is not in the set, so erasing it on release does nothing.
    if (event.isKeyDown())
        m_shortcutKeysPressed.insert(event.keyCode);
    else if (event.isKeyUp())
        m_shortcutKeysPressed.erase(event.keyCode);
}

// Repeats the order of the checks in shouldConsume so that an event swallowed for one reason is
// not acted on for another. A queued event may arrive after capture has begun, hence the second
// capture test.
void GlobalShortcutManager::handleBoundKey(const KeyboardEvent &event)
{
    if (event.isFlagsChanged() || isCapturingNow())
        return;
    if (isCharacterViewerAliasEvent(event)) {
        handleCharacterViewerAlias(event);
        return;
    }
    if (event.isKeyUp() && event.keyCode == VirtualKey::space && m_activeDictateShortcut == characterViewerAlias()) {
        handleCharacterViewerAlias(event);
        return;
    }
    if (isFunctionE(event))
        return;
    if (const std::optional<ShortcutAction> action = keyBindingAction(event);
        action && *action != ShortcutAction::dictate) {
        handleActionKey(*action, event);
        return;
    }
    std::optional<KeyboardShortcut> dictateShortcut;
    for (const KeyboardShortcut &shortcut : bindings(ShortcutAction::dictate)) {
        if (!shortcut.isModifierOnly() && isTapHandled(shortcut) && matchesKeyEvent(shortcut, event)) {
            dictateShortcut = shortcut;
            break;
        }
    }
    if (!dictateShortcut)
        return;
    const ShortcutModifiers kinds = kindsOf(event);
    if (event.isKeyUp()) {
        // A release without a known press, for instance after the state was reset by another
        // action, must not end anything.
        if (!m_dictateKeyIsDown)
            return;
        qCInfo(lcHotkey).noquote() << QStringLiteral("MAC-HOTKEY dictate physical up keyCode=%1 modifiers=%2")
                                          .arg(event.keyCode)
                                          .arg(kinds.rawValue);
        dictateKeyUp(kinds, false);
    } else if (event.autorepeat == 0) {
        qCInfo(lcHotkey).noquote() << QStringLiteral("MAC-HOTKEY dictate physical down keyCode=%1 modifiers=%2")
                                          .arg(event.keyCode)
                                          .arg(kinds.rawValue);
        dictateKeyDown(dictateShortcut);
    }
}

void GlobalShortcutManager::handleCharacterViewerAlias(const KeyboardEvent &event)
{
    if (event.isKeyUp()) {
        // Either sign is enough to handle the release: the key counting as down, or the alias
        // still being the active shortcut.
        if (!m_dictateKeyIsDown && m_activeDictateShortcut != characterViewerAlias())
            return;
        qCInfo(lcHotkey).noquote() << "MAC-HOTKEY character-viewer alias up consumed";
        dictateKeyUp({}, false);
    } else if (event.autorepeat == 0) {
        qCInfo(lcHotkey).noquote() << "MAC-HOTKEY character-viewer alias down consumed";
        fnTrace(QStringLiteral("character-viewer alias down -> dictate press"));
        dictateKeyDown(characterViewerAlias());
    }
}

// Handles only the first press. The release of a hold arrives through releaseKeyCodeHold, not
// here.
void GlobalShortcutManager::handleActionKey(ShortcutAction action, const KeyboardEvent &event)
{
    if (!event.isKeyDown() || event.autorepeat != 0)
        return;
    // Dictate gives way to the new action, whether its key is still down or it is waiting for its
    // modifiers to be let go.
    if (m_dictateKeyIsDown || m_dictateAwaitingModifierRelease)
        resetDictateKeyState();
    qCInfo(lcHotkey).noquote() << QStringLiteral("MAC-HOTKEY eventTap key action=%1").arg(action.rawValue());
    // Cleared first so that a binding from an earlier press cannot remain if none matches, and
    // filled in before trigger runs.
    m_pressedBinding.reset();
    for (const KeyboardShortcut &binding : bindings(action)) {
        if (matchesKeyEvent(binding, event)) {
            m_pressedBinding = std::pair(action, binding);
            break;
        }
    }
    // Only notes that this press may become a hold; the action is triggered below either way. The
    // key code names the release to wait for.
    if (action.isHoldCapable() && askCanStartHold()) {
        m_pressHold.pendingAction = action;
        m_pressHold.pendingKey = HoldReleaseKey::keyCode(event.keyCode);
        m_pressHold.pressedAt = now();
    }
    trigger(action);
}

// --- modifier changes -----------------------------------------------------------------------------

void GlobalShortcutManager::handleModifierFlags(const KeyboardEvent &event)
{
    // Cleared before the early return, so a change seen off the main thread or during capture is
    // not swallowed on the strength of an older answer.
    m_swallowCurrentFlagsChanged = false;
    if (!isMainThread() || isCapturingNow())
        return;
    ++m_tapFlagsSeen;
    const PressedModifiers held(event.flags);
    // Read before the detector and the hold step run, so the change that ends such an engagement
    // is still judged by the state it arrived in.
    const bool engaged = dictateEngagedByFunctionKey();
    // Has to be read before handleFlagsChanged, which moves the detector on to the new state. The
    // trace needs it to tell Fn going down from Fn still held.
    const ShortcutModifiers before = m_modifierTaps.pressed.kinds;
    const FlagsResult result = m_modifierTaps.handleFlagsChanged(held.kinds, held.sides, m_modifierOnlyBindings, event.keyCode);
    m_swallowCurrentFlagsChanged = engaged || result.swallow;
    traceFlagsEvent(event, held.kinds, before, result);
    // Runs even when no tap fired, because a modifier change can start or finish a hold on its
    // own.
    const Step step = modifierHoldStep(event, held.kinds, held.sides, result);
    if (!result.fire) {
        dictateModifiersChanged(held.kinds);
        return;
    }
    if (step.kind == Step::Kind::finish)
        return; // the release ended a hold; the fired action is not triggered as well
    // No end reason means the gesture is still going on, so the keys are down. An action fired on
    // release has none left to hold.
    if (!result.endReason && askCanStartHold()) {
        // An on-press chord fired while its keys are still held: it may become a hold.
        for (const Binding &binding : std::as_const(m_holdPressBindings)) {
            if (binding.action == *result.fire && binding.shortcut.modifiers == held.kinds
                && binding.shortcut.acceptsSides(held.sides)) {
                m_pressHold.pendingAction = *result.fire;
                m_pressHold.pendingKey = HoldReleaseKey::modifiers(binding.shortcut);
                m_pressHold.pressedAt = now();
                break;
            }
        }
    }
    if (m_dictateKeyIsDown || m_dictateAwaitingModifierRelease)
        resetDictateKeyState();
    // A tap fires as its keys are let go: the kinds it touched name its binding.
    const ShortcutModifiers kinds = result.endReason ? result.gestureKinds : held.kinds;
    m_pressedBinding.reset();
    for (const QList<Binding> *list : {&m_modifierOnlyBindings, &m_holdPressBindings}) {
        for (const Binding &binding : *list) {
            // The first match is kept, as the test on m_pressedBinding stops later ones from
            // replacing it.
            if (binding.action == *result.fire && binding.shortcut.modifiers == kinds && !m_pressedBinding)
                m_pressedBinding = std::pair(binding.action, binding.shortcut);
        }
    }
    trigger(*result.fire);
}

// Any other key pressed during a modifier gesture means the modifiers were not just tapped. The
// key event's own flags also serve to check whether the detector's idea of the held modifiers is
// still true.
void GlobalShortcutManager::noteOtherKeyDown(const KeyboardEvent &event)
{
    if (m_modifierTaps.pressed.kinds.isEmpty() || !isMainThread())
        return;
    const bool fnGesture = m_modifierTaps.touchedKinds.contains(ShortcutModifiers::function);
    if (isFunctionE(event)) {
        if (fnGesture)
            fnTrace(QStringLiteral("otherKey src=fnE -> ignored"));
        return;
    }
    const ShortcutModifiers current = kindsOf(event);
    QString outcome;
    // If the detector holds Command+Shift but the key event carries only Shift, the release of
    // Command never arrived and the whole gesture is dropped instead of voided.
    if (!m_modifierTaps.pressed.kinds.isSubset(current)) {
        // A held kind is in fact up: its release was missed.
        m_modifierTaps.reset();
        m_holdMeasure.clear();
        outcome = QStringLiteral("dropped-stale");
    } else {
        m_modifierTaps.otherKeyPressed = true;
        outcome = QStringLiteral("voided");
        // Only the first other key is timed; later ones leave the measurement as it is.
        if (m_holdMeasure.beganAt && !m_holdMeasure.otherKeyAt)
            m_holdMeasure.otherKeyAt = eventNanoseconds(event).first;
    }
    // The hold is told in both cases, as it runs separately from the tap detector.
    applyHoldStep(m_modifierHold.interrupt(outcome));
    if (fnGesture && fnTraceEnabled()) {
        fnTrace(QStringLiteral("otherKey src=key code=%1 repeat=%2 held=%3 -> %4")
                    .arg(loggableKeyCode(event.keyCode))
                    .arg(event.autorepeat != 0 ? 1 : 0)
                    .arg(current.rawValue)
                    .arg(outcome));
    }
}

// Lets keys that do not arrive as ordinary key-downs void a modifier tap too. Other events that
// reach this point, such as pointer events, leave otherKey false and end at the check below.
void GlobalShortcutManager::handleSystemDefinedEvent(const KeyboardEvent &event)
{
    if (!isMainThread())
        return;
    const bool power = event.isKeyDown() && event.keyCode == VirtualKey::power;
    const bool fnGesture = !m_modifierTaps.pressed.kinds.isEmpty()
        && m_modifierTaps.touchedKinds.contains(ShortcutModifiers::function);
    bool otherKey = false;
    qint64 auxType = -1;
    if (event.type == KeyboardEvent::Type::systemDefined) {
        auxType = event.data1 >> 16;
        if (fnGesture) {
            fnTrace(QStringLiteral("systemEvent during fn subtype=%1 auxType=%2 state=%3")
                        .arg(event.subtype)
                        .arg(auxType)
                        .arg((event.data1 >> 8) & 0xFF));
        }
        // The second-lowest byte of data1 must be 0x0A. For 0x00100A00 the auxType is 16 and the
        // state 0x0A, so it counts; 0x00100B00 has state 0x0B and does not.
        otherKey = event.subtype == 8 && (event.data1 & 0xFF00) == 0x0A00;
    } else {
        otherKey = power;
    }
    if (!otherKey)
        return;
    QString outcome;
    if (m_modifierTaps.pressed.kinds.isEmpty()) {
        outcome = QStringLiteral("ignored");
    } else if (!m_modifierTaps.pressed.kinds.isSubset(kindsOf(event))) {
        // The same stale check as for ordinary keys, made against the flags of this event.
        m_modifierTaps.reset();
        outcome = QStringLiteral("dropped-stale");
    } else {
        // Voids the gesture's tap; a started hold keeps running.
        m_modifierTaps.otherKeyPressed = true;
        outcome = QStringLiteral("voided");
    }
    if (fnGesture) {
        fnTrace(QStringLiteral("otherKey src=%1 auxType=%2 held=%3 -> %4")
                    .arg(power ? QStringLiteral("power") : QStringLiteral("aux"))
                    .arg(power ? -1 : auxType)
                    .arg(kindsOf(event).rawValue)
                    .arg(outcome));
    }
    // Reached only for a counted press, which also spoils a modifier-only shortcut being recorded.
    if (isCapturingNow())
        m_modifierOnlyCapture.clear();
}

// --- bookkeeping for the text-delivery service ------------------------------------------------------

void GlobalShortcutManager::noteKeyDownForTextDelivery(const KeyboardEvent &event)
{
    // The time and the decision are worked out before the lock is taken, so it is held only for
    // the writes at the end.
    const double uptime = Clock::shared().uptimeSeconds();
    // Right Ctrl carries the Fn kind here but reaches the focused application as Control, so for what
    // the application does with the key it counts as Control.
    ShortcutModifiers held = kindsOf(event);
    if (held.contains(ShortcutModifiers::function))
        held |= ShortcutModifiers::control;
    using M = ShortcutModifiers;
    const ShortcutModifiers m = held & (M::shift | M::control | M::option | M::command);
    const bool commandish = m.intersects(M::control | M::option | M::command);
    const qint64 code = event.keyCode;
    bool counted = false;
    // The named keys are tested before the code ranges, or the range holding their code would
    // apply its general rule. Control+A counts here, while plain A, Shift+A and Command+A do not.
    if (code == VirtualKey::a) {
        counted = commandish && m != M::command;
    } else if (code == VirtualKey::v) {
        // The application's own paste does not count: the Command+V it posts, which on Linux is
        // Control+V.
        const bool ownPaste = event.fromThisProcess && (m == M::command || m == M::control);
        counted = !m.isEmpty() && m != M::shift && !ownPaste;
    } else if (code == VirtualKey::returnKey || code == VirtualKey::tab) {
        counted = true;
    } else if (code >= 1 && code <= 50) {
        // Plain or shifted typing does not count; with Control, Option or Command the key may be a
        // command to the application, so it does.
        counted = commandish;
    } else if (code == VirtualKey::deleteKey || code == VirtualKey::forwardDelete) {
        // Fn was turned into Control above, so Fn+Delete counts like Control+Delete, while plain
        // Delete does not.
        counted = held.contains(M::control);
    } else if (code > 50) {
        counted = true;
    }
    // The fields change under one lock, so a reader holding it sees the time and the generation of
    // the same key-down.
    std::lock_guard lock(m_inputState->sharedInputStateLock);
    m_inputState->lastKeyDownUptime = uptime;
    m_inputState->noKeyDownYet = false;
    // The time moves with every key-down noted here, the generation only with counted ones. Typing
    // a plain letter updates the first and leaves the second.
    if (counted)
        ++m_inputState->inputGeneration;
}

// --- the dictate key's other channels ---------------------------------------------------------------

void GlobalShortcutManager::handleHotKeyEvent(quint32 id, quint32 kind)
{
    // An id without an entry belongs to no current action and is ignored.
    const auto found = m_hotKeyActionsByID.find(id);
    if (found == m_hotKeyActionsByID.end())
        return;
    const ShortcutAction action = found->second;
    qCInfo(lcHotkey).noquote() << QStringLiteral("MAC-HOTKEY carbon event action=%1 kind=%2").arg(action.rawValue()).arg(kind);
    const std::optional<KeyboardShortcut> pressed = hotKeyBinding(id, action);
    if (action != ShortcutAction::dictate) {
        if (kind == GlobalKeyboard::hotKeyReleased) {
            // The release is looked up under the same carbon key that the press stored as pending.
            // It yields an action only if there is a hold to finish.
            if (const std::optional<ShortcutAction> held = m_pressHold.release(HoldReleaseKey::carbon(action), now()))
                holdFinish(*held);
        } else if (kind == GlobalKeyboard::hotKeyPressed) {
            if (action.isHoldCapable() && askCanStartHold()) {
                m_pressHold.pendingAction = action;
                m_pressHold.pendingKey = HoldReleaseKey::carbon(action);
                m_pressHold.pressedAt = now();
            }
            m_pressedBinding.reset();
            if (pressed)
                m_pressedBinding = std::pair(action, *pressed);
            trigger(action);
        }
        publishHeldAction();
        return;
    }
    // Without the tap the hot key drives dictate directly. With it, both channels can report one
    // physical press, so the branches below act only on what the tap missed.
    if (!m_dictateEventTapActive) {
        if (kind == GlobalKeyboard::hotKeyPressed)
            dictateKeyDown(pressed);
        else if (kind == GlobalKeyboard::hotKeyReleased)
            dictateKeyUp({}, true);
        return;
    }
    if (kind == GlobalKeyboard::hotKeyPressed) {
        // If the tap has already marked the key as down, the hot key press is its duplicate and is
        // dropped; otherwise this press starts dictate in its place.
        if (!m_dictateKeyIsDown) {
            qCInfo(lcHotkey).noquote() << "MAC-HOTKEY dictate carbon press fallback eventTapMissedDown=true";
            dictateKeyDown(pressed);
        } else {
            qCInfo(lcHotkey).noquote() << "MAC-HOTKEY dictate carbon press ignored eventTapAlreadyDown=true";
        }
    } else if (kind == GlobalKeyboard::hotKeyReleased) {
        // Mirrors the press: whichever channel reports the release first ends it, and the other
        // finds the key already up.
        if (m_dictateKeyIsDown) {
            qCInfo(lcHotkey).noquote() << "MAC-HOTKEY dictate carbon release handling eventTapActive=true";
            dictateKeyUp({}, true);
        } else {
            qCInfo(lcHotkey).noquote() << "MAC-HOTKEY dictate carbon release ignored eventTapAlreadyUp=true";
        }
    }
}

void GlobalShortcutManager::handleDictateMonitorEvent(const KeyboardEvent &event)
{
    // The monitor stands in for the tap, so it stays silent while the tap is active to avoid
    // handling one key twice.
    if (m_dictateEventTapActive || isCapturingNow())
        return;
    const QList<KeyboardShortcut> list = bindings(ShortcutAction::dictate);
    if (list.isEmpty() || list.first().isModifierOnly())
        return;
    const QString display = list.first().compactSymbolName();
    const ShortcutModifiers kinds = kindsOf(event);
    if (event.isKeyUp()) {
        // Compares only the key code with the shortcut that started dictate, because its modifiers
        // may already have been let go.
        if (!m_dictateKeyIsDown || !m_activeDictateShortcut || event.keyCode != m_activeDictateShortcut->keyCode)
            return;
        qCInfo(lcHotkey).noquote()
            << QStringLiteral("MAC-HOTKEY dictate keyUp monitor keyCode=%1 shortcut=%2").arg(quint16(event.keyCode)).arg(display);
        dictateKeyUp(kinds, false);
        return;
    }
    if (!event.isKeyDown())
        return;
    // More held modifiers are allowed here.
    for (const KeyboardShortcut &shortcut : list) {
        // Bindings with Fn or fixed sides are left out, since the loose comparison below checks
        // neither sides nor an exact set.
        if (shortcut.isModifierOnly() || shortcut.modifiers.contains(ShortcutModifiers::function) || shortcut.sides)
            continue;
        // With Command+K bound, Command+Shift+K is accepted here, though matchesKeyEvent would
        // refuse it.
        if (shortcut.keyCode != event.keyCode || !shortcut.modifiers.isSubset(kinds))
            continue;
        qCInfo(lcHotkey).noquote()
            << QStringLiteral("MAC-HOTKEY dictate keyDown monitor keyCode=%1 shortcut=%2").arg(quint16(event.keyCode)).arg(display);
        dictateKeyDown(shortcut);
        return;
    }
}

// --- the modifier-change trace ----------------------------------------------------------------------

void GlobalShortcutManager::traceFlagsEvent(const KeyboardEvent &event, ShortcutModifiers kinds,
                                               ShortcutModifiers before, const FlagsResult &result)
{
    const auto fn = ShortcutModifiers::function;
    if (!fnTraceEnabled())
        return;
    // Only changes that involve Fn are logged: held now, held before, touched by the gesture that
    // just ended, or the function key itself.
    if (!kinds.contains(fn) && !before.contains(fn) && !result.gestureKinds.contains(fn) && event.keyCode != VirtualKey::function)
        return;
    QString fnState = QStringLiteral("-");
    if (kinds.contains(fn) && !before.contains(fn))
        fnState = QStringLiteral("down");
    else if (kinds.contains(fn) && before.contains(fn))
        fnState = QStringLiteral("held");
    else if (before.contains(fn))
        fnState = QStringLiteral("up");
    QString line = QStringLiteral("flags code=%1 fn=%2 kinds=%3 before=%4")
                       .arg(event.keyCode)
                       .arg(fnState)
                       .arg(kinds.rawValue)
                       .arg(before.rawValue);
    if (result.restarted)
        line += QStringLiteral(" stale-dropped=1");
    if (result.started)
        line += QStringLiteral(" began=1");
    // Prints the member and not a parameter, so the caller has to set the swallow answer before
    // tracing.
    line += QStringLiteral(" swallow=%1 fired=%2")
                .arg(m_swallowCurrentFlagsChanged ? 1 : 0)
                .arg(result.fire ? result.fire->rawValue() : QStringLiteral("-"));
    if (result.endReason)
        line += QStringLiteral(" end=%1 touched=%2").arg(result.endReason->text()).arg(result.gestureKinds.rawValue);
    const quint64 nowNs = quint64(Clock::shared().uptime().count());
    // The subtraction is unsigned, so a timestamp ahead of the clock would wrap to a huge lag;
    // that case and a missing timestamp print a question mark. A difference of 2,500,000 ns prints
    // 2, as the division drops the rest.
    const QString lag = event.timestampNs == 0 || event.timestampNs > nowNs
        ? QStringLiteral("?")
        : QString::number((nowNs - event.timestampNs) / 1'000'000);
    line += QStringLiteral(" lagMs=%1 hidFlags=%2 seen=%3 pointer=%4 tapGen=%5 reenables=%6")
                .arg(lag)
                .arg(m_keyboard.flagsChangedCount())
                .arg(m_tapFlagsSeen)
                .arg(m_modifierTaps.pointerButtonCount())
                .arg(m_tapGeneration)
                .arg(m_tapReenables);
    fnTrace(line);
}
