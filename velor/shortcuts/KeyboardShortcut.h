#pragma once

#include "core/Json.h"
#include "shortcuts/ShortcutAction.h"
#include "shortcuts/ShortcutModifiers.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// One key binding: a main key (or none) and the modifier kinds that must be held, optionally naming
// which side of each kind is meant. A plain value; stored in the preferences as JSON
// {"keyCode": n, "modifiers": n, "sides": n} with "sides" left out when absent.
struct KeyboardShortcut {
    // Virtual key code of the main key; −1 for a modifier-only binding.
    qint64 keyCode = -1;
    ShortcutModifiers modifiers;
    // Absent: either key of each kind. Present: the named side of each kind that has a side bit.
    std::optional<ModifierSides> sides;

    static constexpr qint64 noKey = -1;

    [[nodiscard]] bool isModifierOnly() const { return keyCode == noKey; }

    [[nodiscard]] static KeyboardShortcut defaultShortcut(ShortcutAction action);

    // Keeps only the side bits of `modifiers`' kinds, clears both bits of a kind whose two sides are
    // named (both sides means either side) and gives none when nothing is left.
    [[nodiscard]] static std::optional<ModifierSides> normalizedSides(ShortcutModifiers modifiers,
                                                                        std::optional<ModifierSides> sides);

    // JSON. Decoding requires "keyCode" and "modifiers" as numbers; a "sides" that is missing, null
    // or not a number reads as absent. The sides are normalised.
    [[nodiscard]] static std::optional<KeyboardShortcut> fromJson(const Json::Value &object);
    [[nodiscard]] Json::Value toJson() const;

    // Drops the modifier keys themselves and the power key as main keys, bindings without any
    // modifier kind, function bindings with a key code below −1 and repeats (the first occurrence
    // stays); a missing or emptied list gives the fallback.
    [[nodiscard]] static QList<KeyboardShortcut> sanitized(const std::optional<QList<KeyboardShortcut>> &list,
                                                              const QList<KeyboardShortcut> &fallback);
    // Whether a pressed key with these modifiers may become a binding.
    [[nodiscard]] static bool isCapturable(qint64 keyCode, ShortcutModifiers modifiers);

    // Overlap for resetting to the default: same key code and modifiers, sides not compared.
    [[nodiscard]] bool overlapsIgnoringSides(const KeyboardShortcut &other) const;
    // Overlap for committing a captured binding: same key code and modifiers, and equal side bits for
    // every kind both name a side of.
    [[nodiscard]] bool overlaps(const KeyboardShortcut &other) const;
    // Whether a held side word satisfies this binding's sides (absent sides accept anything).
    [[nodiscard]] bool acceptsSides(ModifierSides held) const { return !sides || sides->isSatisfiedBy(held); }

    // Display texts: the keys as a Linux keyboard labels them (Ctrl, Alt, Shift, Super; the Fn kind
    // as Right Ctrl), one name per key in every text. displayName and symbolName join the parts
    // with " + ", keycapLabels lists them, compactSymbolName (for logs) joins them with "+" and
    // names the Fn kind last.
    [[nodiscard]] QString displayName() const;
    [[nodiscard]] QStringList keycapLabels() const;
    [[nodiscard]] QString symbolName() const;
    [[nodiscard]] QString compactSymbolName() const;
    // `label` wrapped as the left- or right-side key of `kind` when this binding names that side.
    [[nodiscard]] QString sidePrefixed(const QString &label, ShortcutModifiers kind) const;
    // The character of the US layout at an ANSI virtual key code, else "Key " + the code.
    [[nodiscard]] static QString keyName(qint64 keyCode);

    friend bool operator==(const KeyboardShortcut &, const KeyboardShortcut &) = default;
};

// The live bindings: each configurable action's list, in slot order.
using ShortcutMap = std::map<ShortcutAction, QList<KeyboardShortcut>>;

template<>
struct std::hash<KeyboardShortcut> {
    size_t operator()(const KeyboardShortcut &shortcut) const noexcept;
};
size_t qHash(const KeyboardShortcut &shortcut, size_t seed = 0) noexcept;
