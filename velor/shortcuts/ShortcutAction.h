#pragma once

#include "hud/ShortcutHUDView.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

struct KeyboardShortcut;

// The voice actions a shortcut can fire. Raw values equal the case names; they key the stored
// bindings and must never change.
class ShortcutAction {
public:
    enum Value { dictate, translate, ask, refine, voiceDialog };

    constexpr ShortcutAction(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // Every action, in declaration order.
    static constexpr std::array<Value, 5> allCases{dictate, translate, ask, refine, voiceDialog};
    // The actions that own stored bindings, in the order every walk over bindings follows.
    static constexpr std::array<Value, 4> configurable{dictate, ask, translate, voiceDialog};

    // Exactly the five raw values; none for any other text.
    [[nodiscard]] static std::optional<ShortcutAction> fromRawValue(const QString &rawValue);
    [[nodiscard]] QString rawValue() const;

    // The action's name in simplified Chinese (a localisation key).
    [[nodiscard]] QString title() const;
    [[nodiscard]] ShortcutHUDView::Mode hudMode() const;
    // Dictate, translate and ask may run as hold-to-talk.
    [[nodiscard]] bool isHoldCapable() const { return m_value == dictate || m_value == translate || m_value == ask; }
    [[nodiscard]] bool isConfigurable() const { return m_value != refine; }
    // The line shown under the action's binding in settings.
    [[nodiscard]] QString usageHint(const KeyboardShortcut &shortcut) const;

private:
    Value m_value;
};

template<>
struct std::hash<ShortcutAction> {
    size_t operator()(ShortcutAction action) const noexcept { return std::hash<int>()(int(action)); }
};
