#pragma once

#include "shortcuts/KeyboardShortcut.h"

#include <optional>
#include <variant>

// What must be released to end a press hold: the modifier-only binding that fired on press, the key
// code of a key binding the tap handled, or the action of a registered hot key.
struct HoldReleaseKey {
    struct Modifiers {
        KeyboardShortcut shortcut;
    };
    struct KeyCode {
        qint64 keyCode;
    };
    struct Carbon {
        ShortcutAction action;
    };
    std::variant<Modifiers, KeyCode, Carbon> value;

    [[nodiscard]] static HoldReleaseKey modifiers(const KeyboardShortcut &shortcut) { return {Modifiers{shortcut}}; }
    [[nodiscard]] static HoldReleaseKey keyCode(qint64 code) { return {KeyCode{code}}; }
    [[nodiscard]] static HoldReleaseKey carbon(ShortcutAction action) { return {Carbon{action}}; }

    [[nodiscard]] const KeyboardShortcut *shortcut() const
    {
        const auto *found = std::get_if<Modifiers>(&value);
        return found ? &found->shortcut : nullptr;
    }
    [[nodiscard]] std::optional<qint64> code() const
    {
        const auto *found = std::get_if<KeyCode>(&value);
        return found ? std::optional<qint64>(found->keyCode) : std::nullopt;
    }

    friend bool operator==(const HoldReleaseKey &a, const HoldReleaseKey &b)
    {
        if (a.value.index() != b.value.index())
            return false;
        if (const auto *left = std::get_if<Modifiers>(&a.value)) {
            const auto &right = std::get<Modifiers>(b.value);
            return left->shortcut.keyCode == right.shortcut.keyCode
                && left->shortcut.modifiers == right.shortcut.modifiers && left->shortcut.sides == right.shortcut.sides;
        }
        if (const auto *left = std::get_if<KeyCode>(&a.value))
            return left->keyCode == std::get<KeyCode>(b.value).keyCode;
        return std::get<Carbon>(a.value).action == std::get<Carbon>(b.value).action;
    }
};

// A press that triggered a hold-capable action and may still end as a hold: when its key is
// released 0.4 s or more after the press, the action is handed back so its hold can be finished.
template<typename Action, typename Key>
struct HoldRelease {
    static constexpr double holdThresholdSeconds = 0.4;

    std::optional<Action> pendingAction;
    std::optional<Key> pendingKey;
    double pressedAt = 0;

    // Whether a press is pending and, at time `at` (seconds), has lasted the threshold: released
    // then, it is a hold. Times come from a nanosecond clock, so a difference within a nanosecond
    // of the threshold is the threshold itself, not a rounding error below it.
    [[nodiscard]] bool heldAt(double at) const
    {
        return pendingAction && pendingKey && at - pressedAt >= holdThresholdSeconds - 1e-9;
    }

    // Releases `key` at time `at` (seconds): the pending action when it is this key's press and it
    // lasted at least the threshold; nothing for another key or a shorter press (a tap).
    std::optional<Action> release(const Key &key, double at)
    {
        if (!pendingAction || !pendingKey || !(*pendingKey == key))
            return std::nullopt;
        const Action action = *pendingAction;
        const bool held = heldAt(at);
        *this = HoldRelease();
        if (held)
            return action;
        return std::nullopt;
    }
};
