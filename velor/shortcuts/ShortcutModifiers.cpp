#include "shortcuts/MacShortcutModifiers.h"

#include "platform/keyboard/KeyboardEvent.h"

MacPressedModifiers::MacPressedModifiers(quint64 flags)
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
        {ModifierFlags::control, MacShortcutModifiers::control, ModifierFlags::leftControl, MacModifierSides::leftControl,
         ModifierFlags::rightControl, MacModifierSides::rightControl},
        {ModifierFlags::option, MacShortcutModifiers::option, ModifierFlags::leftOption, MacModifierSides::leftOption,
         ModifierFlags::rightOption, MacModifierSides::rightOption},
        {ModifierFlags::shift, MacShortcutModifiers::shift, ModifierFlags::leftShift, MacModifierSides::leftShift,
         ModifierFlags::rightShift, MacModifierSides::rightShift},
        {ModifierFlags::command, MacShortcutModifiers::command, ModifierFlags::leftCommand, MacModifierSides::leftCommand,
         ModifierFlags::rightCommand, MacModifierSides::rightCommand},
    };
    // A side bit counts only together with its kind bit.
    for (const Row &row : rows) {
        if (!(flags & row.kindBit))
            continue;
        kinds |= row.kind;
        if (flags & row.leftBit)
            sides |= row.left;
        if (flags & row.rightBit)
            sides |= row.right;
    }
    if (flags & ModifierFlags::function)
        kinds |= MacShortcutModifiers::function;
}
