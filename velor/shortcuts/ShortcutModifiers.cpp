/*
 * Turns a keyboard event's flag word into the held kinds and sides by walking a table with one row
 * per two-sided modifier. The function kind has no sides and is tested on its own.
 */
#include "shortcuts/ShortcutModifiers.h"

#include "platform/keyboard/KeyboardEvent.h"

PressedModifiers::PressedModifiers(quint64 flags)
{
    struct Row {
        quint64 kindBit;
        qint64 kind;
        quint64 leftBit;
        qint64 left;
        quint64 rightBit;
        qint64 right;
    };
    static constexpr Row rows[] = {
        {ModifierFlags::control, ShortcutModifiers::control, ModifierFlags::leftControl, ModifierSides::leftControl,
         ModifierFlags::rightControl, ModifierSides::rightControl},
        {ModifierFlags::option, ShortcutModifiers::option, ModifierFlags::leftOption, ModifierSides::leftOption,
         ModifierFlags::rightOption, ModifierSides::rightOption},
        {ModifierFlags::shift, ShortcutModifiers::shift, ModifierFlags::leftShift, ModifierSides::leftShift,
         ModifierFlags::rightShift, ModifierSides::rightShift},
        {ModifierFlags::command, ShortcutModifiers::command, ModifierFlags::leftCommand, ModifierSides::leftCommand,
         ModifierFlags::rightCommand, ModifierSides::rightCommand},
    };
    // A side bit counts only together with its kind bit.
    for (const Row &row : rows) {
        if (!(flags & row.kindBit))
            continue;
        kinds |= row.kind;
        // Both sides may be set at once, and a kind bit alone gives the kind with no side. For
        // example, the control and leftControl flags together give kinds 2 and sides 1.
        if (flags & row.leftBit)
            sides |= row.left;
        if (flags & row.rightBit)
            sides |= row.right;
    }
    if (flags & ModifierFlags::function)
        kinds |= ShortcutModifiers::function;
}
