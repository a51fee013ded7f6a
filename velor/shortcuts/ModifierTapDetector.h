#pragma once

#include "shortcuts/KeyboardShortcut.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Decides when a gesture of modifier keys alone counts as a tap of a modifier-only binding, when a
// binding fires at once on press, and when a gesture must not fire at all (another key was typed, a
// mouse button was clicked, nothing matched). A gesture runs from the first change that holds any
// kind after nothing was held to the change at which nothing is held any more. The detector keeps
// no clock: a tap may last any time; whether a long press is a hold is decided elsewhere.
//
// A plain value touched only on the GUI thread. The pointer-button count (mouse downs since some
// origin) is injected so that a click during a gesture spoils its tap.
template<typename Action>
class ModifierTapDetector {
public:
    struct Binding {
        Action action;
        KeyboardShortcut shortcut;
        ModifierTapStyle style;
        friend bool operator==(const Binding &, const Binding &) = default;
    };

    struct EndReason {
        enum class Kind { fired, pressFired, otherKey, noBinding, pointer };
        Kind kind = Kind::noBinding;
        quint64 pointerFrom = 0;
        quint64 pointerTo = 0;

        [[nodiscard]] QString text() const
        {
            switch (kind) {
            case Kind::fired:
                return QStringLiteral("fired");
            case Kind::pressFired:
                return QStringLiteral("press-fired");
            case Kind::otherKey:
                return QStringLiteral("other-key");
            case Kind::noBinding:
                return QStringLiteral("no-binding");
            case Kind::pointer:
                return QStringLiteral("pointer(%1->%2)").arg(pointerFrom).arg(pointerTo);
            }
            return {};
        }
        friend bool operator==(const EndReason &, const EndReason &) = default;
    };

    struct FlagsResult {
        std::optional<Action> fire;
        bool swallow = false;
        // The previous gesture was dropped without being evaluated.
        bool restarted = false;
        // This change began a new gesture.
        bool started = false;
        // Present only when this change ended a gesture.
        std::optional<EndReason> endReason;
        // On an ending change, every kind touched during the gesture that ended.
        ShortcutModifiers gestureKinds;
    };

    using PointerCount = std::function<quint64()>;

    explicit ModifierTapDetector(PointerCount pointerButtonCount = {})
        : m_pointerButtonCount(std::move(pointerButtonCount))
    {
    }

    PressedModifiers pressed;
    ShortcutModifiers touchedKinds;
    ModifierSides touchedSides;
    // Kinds held while the event carried no side bit for them (never the function kind).
    ShortcutModifiers unknownSideKinds;
    // Every binding whose exact modifier set was held at some moment of the gesture, in order.
    QList<KeyboardShortcut> everMatched;
    bool otherKeyPressed = false;
    bool pressFired = false;
    std::optional<KeyboardShortcut> activePress;
    quint64 pointerDownsAtStart = 0;
    // A binding containing the function kind matched during the gesture: swallow its changes.
    bool swallowing = false;

    [[nodiscard]] quint64 pointerButtonCount() const { return m_pointerButtonCount ? m_pointerButtonCount() : 0; }

    FlagsResult handleFlagsChanged(ShortcutModifiers kinds, ModifierSides sides, const QList<Binding> &bindings,
                                   std::optional<qint64> keyCode)
    {
        FlagsResult result;
        ShortcutModifiers before = pressed.kinds;
        // A Fn key-down while Fn is already held means its release was never seen.
        if (kinds.contains(ShortcutModifiers::function) && keyCode == 63
            && before.contains(ShortcutModifiers::function)) {
            reset();
            result.restarted = true;
            before = {};
        }
        if (before.isSubset(kinds) || kinds.isSubset(before)) {
            pressed = PressedModifiers(kinds, sides);
            if (!before.isEmpty() && !kinds.isEmpty())
                return accumulate(kinds, sides, bindings, result);
            if (!before.isEmpty())
                return release(bindings, result);
            if (kinds.isEmpty())
                return result;
            return newGesture(kinds, sides, bindings, result);
        }
        // Kinds were added and removed at once: the old gesture is dropped unevaluated.
        resetGesture();
        pressed = PressedModifiers(kinds, sides);
        result.restarted = true;
        if (kinds.isEmpty())
            return result;
        return newGesture(kinds, sides, bindings, result);
    }

    void resetGesture()
    {
        touchedKinds = {};
        touchedSides = {};
        unknownSideKinds = {};
        everMatched.clear();
        otherKeyPressed = false;
        pressFired = false;
        swallowing = false;
        activePress.reset();
        pointerDownsAtStart = 0;
    }

    void reset()
    {
        pressed = PressedModifiers();
        resetGesture();
    }

private:
    FlagsResult newGesture(ShortcutModifiers kinds, ModifierSides sides, const QList<Binding> &bindings,
                           FlagsResult &result)
    {
        resetGesture();
        pointerDownsAtStart = pointerButtonCount();
        result.started = true;
        return accumulate(kinds, sides, bindings, result);
    }

    FlagsResult accumulate(ShortcutModifiers kinds, ModifierSides sides, const QList<Binding> &bindings,
                           FlagsResult &result)
    {
        touchedKinds |= kinds;
        touchedSides |= sides;
        unknownSideKinds |= kinds.subtracting(ShortcutModifiers::function).subtracting(sides.kindsWithSide());
        for (const Binding &binding : bindings) {
            if (binding.shortcut.modifiers != kinds || !binding.shortcut.acceptsSides(sides))
                continue;
            if (!everMatched.contains(binding.shortcut))
                everMatched.append(binding.shortcut);
            if (kinds.contains(ShortcutModifiers::function))
                swallowing = true;
        }
        if (!activePress) {
            for (const Binding &binding : bindings) {
                if (binding.style == ModifierTapStyle::onPress && binding.shortcut.modifiers == kinds
                    && binding.shortcut.acceptsSides(sides)) {
                    activePress = binding.shortcut;
                    pressFired = true;
                    result.fire = binding.action;
                    break;
                }
            }
        } else if (activePress->modifiers != kinds || !activePress->acceptsSides(sides)) {
            activePress.reset();
        }
        result.swallow = swallowing;
        return result;
    }

    FlagsResult release(const QList<Binding> &bindings, FlagsResult &result)
    {
        result.swallow = swallowing;
        result.gestureKinds = touchedKinds;
        using Kind = typename EndReason::Kind;
        EndReason reason{Kind::noBinding};
        if (pressFired) {
            reason.kind = Kind::pressFired;
        } else if (otherKeyPressed) {
            reason.kind = Kind::otherKey;
        } else if (const Binding *binding = qualifyingBinding(bindings)) {
            const quint64 now = pointerButtonCount();
            if (now != pointerDownsAtStart) {
                reason = EndReason{Kind::pointer, pointerDownsAtStart, now};
            } else {
                reason.kind = Kind::fired;
                result.fire = binding->action;
            }
        }
        result.endReason = reason;
        resetGesture();
        return result;
    }

    // The first on-release binding whose modifier set equals everything touched during the gesture
    // (and, when it names sides, no other side of those kinds was touched and every one was known).
    const Binding *qualifyingBinding(const QList<Binding> &bindings) const
    {
        for (const Binding &binding : bindings) {
            if (binding.style != ModifierTapStyle::onRelease)
                continue;
            const KeyboardShortcut *pairing = nullptr;
            for (const KeyboardShortcut &matched : everMatched) {
                if (matched.keyCode != binding.shortcut.keyCode || matched.modifiers != binding.shortcut.modifiers)
                    continue;
                if (matched.sides != binding.shortcut.sides)
                    continue;
                pairing = &matched;
                break;
            }
            if (!pairing)
                continue;
            if (binding.shortcut.modifiers != touchedKinds)
                continue;
            if (const auto named = binding.shortcut.sides) {
                if (!named->isSatisfiedBy(touchedSides))
                    continue;
                if (named->kindsWithSide().intersects(unknownSideKinds))
                    continue;
            }
            return &binding;
        }
        return nullptr;
    }

    PointerCount m_pointerButtonCount;
};
