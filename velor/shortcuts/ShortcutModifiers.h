#pragma once

#include <QtGlobal>

#include <functional>

// The modifier vocabulary of key bindings: which kinds of modifier must be held, which physical
// key of a kind is meant, and what a keyboard event's modifier-flag word says is held. Raw values
// are stored in the preferences and must never change.

// Modifier kinds (an option set). `function` is the Fn kind, which on Linux is carried by the
// Right Ctrl key (see platform/keyboard).
struct ShortcutModifiers {
    qint64 rawValue = 0;

    static constexpr qint64 command = 1;
    static constexpr qint64 control = 2;
    static constexpr qint64 option = 4;
    static constexpr qint64 shift = 8;
    static constexpr qint64 function = 16;

    constexpr ShortcutModifiers() = default;
    constexpr ShortcutModifiers(qint64 raw) : rawValue(raw) {}

    [[nodiscard]] constexpr bool isEmpty() const { return rawValue == 0; }
    [[nodiscard]] constexpr bool contains(ShortcutModifiers other) const
    {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    [[nodiscard]] constexpr bool intersects(ShortcutModifiers other) const { return (rawValue & other.rawValue) != 0; }
    [[nodiscard]] constexpr ShortcutModifiers subtracting(ShortcutModifiers other) const
    {
        return rawValue & ~other.rawValue;
    }
    [[nodiscard]] constexpr bool isSubset(ShortcutModifiers of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr ShortcutModifiers operator|(ShortcutModifiers other) const { return rawValue | other.rawValue; }
    constexpr ShortcutModifiers operator&(ShortcutModifiers other) const { return rawValue & other.rawValue; }
    constexpr ShortcutModifiers &operator|=(ShortcutModifiers other)
    {
        rawValue |= other.rawValue;
        return *this;
    }
    friend constexpr bool operator==(ShortcutModifiers, ShortcutModifiers) = default;
};

// Which physical key of a kind is meant (an option set). The function kind has no sides.
struct ModifierSides {
    qint64 rawValue = 0;

    static constexpr qint64 leftControl = 1;
    static constexpr qint64 rightControl = 2;
    static constexpr qint64 leftOption = 4;
    static constexpr qint64 rightOption = 8;
    static constexpr qint64 leftShift = 16;
    static constexpr qint64 rightShift = 32;
    static constexpr qint64 leftCommand = 64;
    static constexpr qint64 rightCommand = 128;
    // Every left bit (1, 4, 16, 64).
    static constexpr qint64 leftBits = 0x55;

    constexpr ModifierSides() = default;
    constexpr ModifierSides(qint64 raw) : rawValue(raw) {}

    // The side bits that belong to a set of kinds: control 3, option 12, shift 48, command 192.
    [[nodiscard]] static constexpr ModifierSides mask(ShortcutModifiers kinds)
    {
        qint64 result = 0;
        if (kinds.contains(ShortcutModifiers::control))
            result |= 3;
        if (kinds.contains(ShortcutModifiers::option))
            result |= 12;
        if (kinds.contains(ShortcutModifiers::shift))
            result |= 48;
        if (kinds.contains(ShortcutModifiers::command))
            result |= 192;
        return result;
    }

    // Both side bits of every kind this set names a side of: spread(leftOption) = leftOption +
    // rightOption.
    [[nodiscard]] constexpr ModifierSides spread() const
    {
        return rawValue | ((rawValue & leftBits) << 1) | ((rawValue >> 1) & leftBits);
    }

    // The kinds this set reports a side for.
    [[nodiscard]] constexpr ShortcutModifiers kindsWithSide() const
    {
        qint64 kinds = 0;
        if (rawValue & 3)
            kinds |= ShortcutModifiers::control;
        if (rawValue & 12)
            kinds |= ShortcutModifiers::option;
        if (rawValue & 48)
            kinds |= ShortcutModifiers::shift;
        if (rawValue & 192)
            kinds |= ShortcutModifiers::command;
        return kinds;
    }

    // For each kind (control, option, shift, command) whose two side bits are both set, clears both:
    // both sides held means either side will do.
    [[nodiscard]] constexpr ModifierSides droppingBothSides() const
    {
        qint64 result = rawValue;
        for (qint64 pair : {qint64(3), qint64(12), qint64(48), qint64(192)}) {
            if ((result & pair) == pair)
                result &= ~pair;
        }
        return result;
    }

    // The side rule: a set of held sides `held` satisfies these named sides when, for every kind
    // named here, exactly the named side is held and not the other one.
    [[nodiscard]] constexpr bool isSatisfiedBy(ModifierSides held) const
    {
        return (held.rawValue & spread().rawValue) == rawValue;
    }

    [[nodiscard]] constexpr bool isEmpty() const { return rawValue == 0; }
    [[nodiscard]] constexpr bool contains(ModifierSides other) const
    {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr ModifierSides operator|(ModifierSides other) const { return rawValue | other.rawValue; }
    constexpr ModifierSides operator&(ModifierSides other) const { return rawValue & other.rawValue; }
    constexpr ModifierSides &operator|=(ModifierSides other)
    {
        rawValue |= other.rawValue;
        return *this;
    }
    friend constexpr bool operator==(ModifierSides, ModifierSides) = default;
};

// The modifier keys held at one moment, as read from a keyboard event's 64-bit modifier-flag word.
struct PressedModifiers {
    ShortcutModifiers kinds;
    ModifierSides sides;

    PressedModifiers() = default;
    PressedModifiers(ShortcutModifiers kinds, ModifierSides sides) : kinds(kinds), sides(sides) {}
    // A side bit whose kind bit is not set is ignored.
    explicit PressedModifiers(quint64 flags);

    friend bool operator==(const PressedModifiers &, const PressedModifiers &) = default;
};

// When a modifier-only binding fires: when all its keys are let go, or as soon as they are all down.
enum class ModifierTapStyle { onRelease, onPress };

template<>
struct std::hash<ShortcutModifiers> {
    size_t operator()(ShortcutModifiers value) const noexcept { return std::hash<qint64>()(value.rawValue); }
};
template<>
struct std::hash<ModifierSides> {
    size_t operator()(ModifierSides value) const noexcept { return std::hash<qint64>()(value.rawValue); }
};
