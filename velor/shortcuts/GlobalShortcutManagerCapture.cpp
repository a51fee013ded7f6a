// Capturing bindings for the settings page: the published capture state, starting and ending a
// capture (also when the application or the settings window loses focus), restoring the default,
// removing a binding, the conflict check, and reading key events as the new binding.
#include "shortcuts/GlobalShortcutManager.h"

#include "shortcuts/ShortcutStrings.h"

#include "platform/session/SessionEvents.h"

#include <QWindow>

namespace {

using Verdict = GlobalKeyboard::TapVerdict;

// The holder's title is turned into text first and then placed into the "already bound" sentence,
// so resetToDefault and conflictMessage word a conflict the same way.
QString conflictText(ShortcutAction holder)
{
    return ShortcutStrings::format(ShortcutStrings::alreadyBound, {ShortcutStrings::format(holder.title())});
}

} // namespace

// An index names the slot of the action's list to replace; no index means the captured binding is
// appended. Starting again while a capture runs moves the capture to the new action and slot.
void GlobalShortcutManager::beginCapture(ShortcutAction action, std::optional<int> index)
{
    // Ending any earlier capture first takes down its monitor and empties the observer list, so
    // the ones installed below are the only set.
    cancelCapture();
    setCaptureNotice(std::nullopt);
    m_modifierOnlyCapture.clear();
    m_modifierTaps.reset();
    setCapturing(action, index);
    if (!m_localCaptureMonitor) {
        // The monitor's callback may outlive the manager, so it holds a guarded pointer and lets
        // the event through once the manager is gone.
        const QPointer<GlobalShortcutManager> self(this);
        m_localCaptureMonitor = m_keyboard.addLocalMonitor(
            GlobalKeyboard::keyDownMask | GlobalKeyboard::flagsChangedMask, [self](const KeyboardEvent &event) {
                if (!self)
                    return Verdict::pass;
                // While the tap delivers, it sees this window's keys too and does the capturing; the
                // window's own copy of a key the capture takes is only kept from the window.
                if (self->m_dictateEventTapActive && self->m_keyboard.tapIsEnabled()) {
                    if (!self->isCapturingNow())
                        return Verdict::pass;
                    // These are the events handleCaptureEvent takes: Escape, modifier changes and
                    // capturable keys. The two tests have to stay in step, or the window would
                    // receive a key that became a binding, or lose one that should type.
                    const bool taken = event.keyCode == VirtualKey::escape || event.isFlagsChanged()
                        || KeyboardShortcut::isCapturable(event.keyCode, PressedModifiers(event.flags).kinds);
                    return taken ? Verdict::swallow : Verdict::pass;
                }
                // With no working tap, this monitor is the one that reads the keys for the
                // capture.
                return self->handleCaptureEvent(event);
            });
    }
    installCaptureLifecycleObservers();
}

// Appends to the observer list without clearing it, so it relies on cancelCapture having run
// first. The key window is looked up once, here; with none, only the loss of the application's
// focus is watched.
void GlobalShortcutManager::installCaptureLifecycleObservers()
{
    // Switching to another application, or the settings window losing the keyboard or closing,
    // ends the capture.
    m_captureLifecycleObservers << connect(&m_session, &SessionEvents::applicationDidResignActive, this,
                                           [this] { cancelCapture(); });
    if (QWindow *window = m_session.keyWindow()) {
        m_captureLifecycleObservers << connect(window, &QWindow::activeChanged, this, [this, window] {
            // The signal also comes when the window gains focus, which must not end the capture.
            if (!window->isActive())
                cancelCapture();
        });
        m_captureLifecycleObservers << connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
            if (!visible)
                cancelCapture();
        });
        m_captureLifecycleObservers << connect(window, &QObject::destroyed, this, [this] { cancelCapture(); });
    }
}

void GlobalShortcutManager::removeCaptureLifecycleObservers()
{
    // The const view keeps the loop from detaching the implicitly shared list.
    for (const QMetaObject::Connection &connection : std::as_const(m_captureLifecycleObservers))
        disconnect(connection);
    m_captureLifecycleObservers.clear();
}

// Works with no capture running too, which its callers rely on. It leaves the notice alone, so a
// conflict message can stay visible after the capture has ended.
void GlobalShortcutManager::cancelCapture()
{
    setCapturing(std::nullopt, std::nullopt);
    m_modifierOnlyCapture.clear();
    if (m_localCaptureMonitor) {
        m_keyboard.removeMonitor(*m_localCaptureMonitor);
        m_localCaptureMonitor.reset();
    }
    removeCaptureLifecycleObservers();
}

// A capture that appends matches only a query without an index; one that replaces slot 1 matches
// index 1, but neither index 0 nor no index.
bool GlobalShortcutManager::isCapturing(ShortcutAction action, std::optional<int> index) const
{
    if (!m_capturingAction || *m_capturingAction != action)
        return false;
    if (!m_capturingShortcutIndex)
        return !index.has_value();
    return index.has_value() && *index == *m_capturingShortcutIndex;
}

// Replaces the action's whole list with its default binding. If another configurable action holds
// an overlapping binding, the list stays as it was and the notice names the first such action.
void GlobalShortcutManager::resetToDefault(ShortcutAction action)
{
    cancelCapture();
    setCaptureNotice(std::nullopt);
    const KeyboardShortcut fallback = KeyboardShortcut::defaultShortcut(action);
    for (ShortcutAction other : ShortcutAction::configurable) {
        if (other == action)
            continue;
        for (const KeyboardShortcut &shortcut : bindings(other)) {
            // Sides are ignored here, unlike in conflictMessage, so a binding of another action
            // that differs from the default only by side still blocks the reset.
            if (shortcut.overlapsIgnoringSides(fallback)) {
                setCaptureNotice(ShortcutCaptureNotice{action, conflictText(other)});
                return;
            }
        }
    }
    storeShortcuts(action, {fallback});
    refreshRegistrations();
    refreshAuthorizationStatus();
}

// A binding that is not in the list changes nothing, not even the notice. A capture that appends
// goes on, since it refers to no slot.
void GlobalShortcutManager::removeShortcut(const KeyboardShortcut &shortcut, ShortcutAction action)
{
    QList<KeyboardShortcut> list = bindings(action);
    if (!list.contains(shortcut))
        return;
    setCaptureNotice(std::nullopt);
    list.removeAll(shortcut);
    // Removing a binding moves the slots after it: a capture that is replacing a slot of this action
    // would otherwise commit over a different binding than the one the user chose.
    if (m_capturingAction == action && m_capturingShortcutIndex)
        cancelCapture();
    storeShortcuts(action, KeyboardShortcut::sanitized(list, {KeyboardShortcut::defaultShortcut(action)}));
    refreshRegistrations();
    refreshAuthorizationStatus();
}

// Returns the text for the first configurable action with an overlapping binding. The excluded
// action's own bindings are not compared, so replacing one of its slots does not conflict with the
// old value.
std::optional<QString> GlobalShortcutManager::conflictMessage(const KeyboardShortcut &candidate,
                                                                 ShortcutAction excluding) const
{
    for (ShortcutAction other : ShortcutAction::configurable) {
        if (other == excluding)
            continue;
        for (const KeyboardShortcut &shortcut : bindings(other)) {
            if (candidate.overlaps(shortcut))
                return conflictText(other);
        }
    }
    return std::nullopt;
}

// On a conflict the capture ends with nothing stored and the notice names the other action.
// Otherwise the list is stored before the registrations are refreshed, so that the refresh works
// from the new bindings.
void GlobalShortcutManager::commitCapturedShortcut(const KeyboardShortcut &shortcut, ShortcutAction action,
                                                      std::optional<int> index)
{
    m_modifierOnlyCapture.clear();
    if (const std::optional<QString> conflict = conflictMessage(shortcut, action)) {
        cancelCapture();
        setCaptureNotice(ShortcutCaptureNotice{action, *conflict});
        return;
    }
    // An action with no entry counts as having its default, so appending a first binding keeps the
    // default beside it.
    const auto stored = m_shortcuts.find(action);
    QList<KeyboardShortcut> list = stored != m_shortcuts.end()
        ? stored->second
        : QList<KeyboardShortcut>{KeyboardShortcut::defaultShortcut(action)};
    // With two bindings stored, index 1 replaces the second; index 2, a negative index or none
    // appends a third.
    if (!index || *index < 0 || *index >= list.size())
        list.append(shortcut);
    else
        list[*index] = shortcut;
    storeShortcuts(action, KeyboardShortcut::sanitized(list, {KeyboardShortcut::defaultShortcut(action)}));
    cancelCapture();
    refreshRegistrations();
    refreshAuthorizationStatus();
    // Only Shift by itself gets this notice; Shift together with another modifier does not.
    if (shortcut.isModifierOnly() && shortcut.modifiers == ShortcutModifiers::shift) {
        // The input method's own Shift switch fires together with it.
        setCaptureNotice(ShortcutCaptureNotice{action, ShortcutStrings::format(ShortcutStrings::shiftNotice)});
    }
}

// Modifiers alone become a binding when one of them is released, because until then a key or
// another modifier may still join them. A capturable key ends the capture at once. Swallow means
// the capture took the event.
GlobalKeyboard::TapVerdict GlobalShortcutManager::handleCaptureEvent(const KeyboardEvent &event)
{
    const bool keyEvent = event.isKeyDown() || event.isKeyUp() || event.isFlagsChanged();
    if (!keyEvent || event.keyCode == VirtualKey::power || !m_capturingAction)
        return Verdict::pass;
    // Copied out because committing or cancelling clears both members.
    const ShortcutAction action = *m_capturingAction;
    const std::optional<int> index = m_capturingShortcutIndex;
    if (event.keyCode == VirtualKey::escape) {
        cancelCapture();
        return Verdict::swallow;
    }
    const PressedModifiers held(event.flags);
    if (event.isFlagsChanged()) {
        // Modifiers still count for refine when a key follows, as they are read from that key
        // event's own flags.
        if (action == ShortcutAction::refine)
            return Verdict::swallow; // refine takes no modifier-only binding
        // Reached when the last modifiers go up together, as with a single one: Command pressed
        // and released commits Command.
        if (held.kinds.isEmpty()) {
            const std::optional<KeyboardShortcut> pending = m_modifierOnlyCapture.pending;
            m_modifierOnlyCapture.clear();
            if (pending)
                commitCapturedShortcut(*pending, action, index);
            return Verdict::swallow;
        }
        // Sides add up over the whole gesture, while the kinds are read afresh from each event.
        m_modifierOnlyCapture.touchedSides |= held.sides;
        const ShortcutModifiers known = held.sides.kindsWithSide();
        // A kind seen once without a side stays in this set until the capture state is cleared, so
        // its side is not recorded even if a later event reports one. Function is left out of this
        // bookkeeping.
        m_modifierOnlyCapture.unknownSideKinds |= held.kinds.subtracting(ShortcutModifiers::function).subtracting(known);
        // Command, then Option, then Option released: the pending binding is Command+Option and
        // only Command is held, so Command+Option is committed. A growing combination passes this
        // test and replaces the pending one below.
        if (m_modifierOnlyCapture.pending && !held.kinds.contains(m_modifierOnlyCapture.pending->modifiers)) {
            // The combination shrank: it is taken at its first release.
            const KeyboardShortcut pending = *m_modifierOnlyCapture.pending;
            m_modifierOnlyCapture.clear();
            commitCapturedShortcut(pending, action, index);
            return Verdict::swallow;
        }
        // Only kinds that are held now and whose side was known throughout keep a side; if none is
        // left, the binding names no side.
        const ModifierSides sides =
            (m_modifierOnlyCapture.touchedSides
             & ModifierSides::mask(held.kinds.subtracting(m_modifierOnlyCapture.unknownSideKinds)))
                .droppingBothSides();
        m_modifierOnlyCapture.pending = KeyboardShortcut{
            KeyboardShortcut::noKey, held.kinds, sides.isEmpty() ? std::nullopt : std::optional(sides)};
        return Verdict::swallow;
    }
    // A key: taken at once with the modifiers held (a key binding never records sides); a plain key
    // types normally.
    if (!KeyboardShortcut::isCapturable(event.keyCode, held.kinds))
        return Verdict::pass;
    // Command followed by K stores Command+K; the pending Command alone is dropped.
    m_modifierOnlyCapture.clear();
    commitCapturedShortcut(KeyboardShortcut{event.keyCode, held.kinds, std::nullopt}, action, index);
    return Verdict::swallow;
}
