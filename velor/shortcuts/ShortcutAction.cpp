/*
 * Maps each voice action to its stored raw value, title, HUD mode and settings hint. Each mapping
 * is a switch without a default, so a compiler that warns about unhandled enum values points at a
 * case added later. The return after each switch covers a value outside the enum.
 */
#include "shortcuts/ShortcutAction.h"

#include "shortcuts/KeyboardShortcut.h"
#include "shortcuts/ShortcutStrings.h"

std::optional<ShortcutAction> ShortcutAction::fromRawValue(const QString &rawValue)
{
    // Searches through rawValue(), so the two directions cannot drift apart. The match is
    // case-sensitive: "Dictate" finds nothing.
    for (Value value : allCases) {
        if (ShortcutAction(value).rawValue() == rawValue)
            return ShortcutAction(value);
    }
    return std::nullopt;
}

QString ShortcutAction::rawValue() const
{
    switch (m_value) {
    case dictate:
        return QStringLiteral("dictate");
    case translate:
        return QStringLiteral("translate");
    case ask:
        return QStringLiteral("ask");
    case refine:
        return QStringLiteral("refine");
    case voiceDialog:
        return QStringLiteral("voiceDialog");
    }
    return {};
}

QString ShortcutAction::title() const
{
    switch (m_value) {
    case dictate:
        return ShortcutStrings::dictateTitle;
    case translate:
        return ShortcutStrings::translateTitle;
    case ask:
        return ShortcutStrings::askTitle;
    case refine:
        return ShortcutStrings::refineTitle;
    case voiceDialog:
        return ShortcutStrings::voiceDialogTitle;
    }
    return {};
}

ShortcutHUDView::Mode ShortcutAction::hudMode() const
{
    switch (m_value) {
    case dictate:
        return ShortcutHUDView::Mode::dictate;
    case translate:
        return ShortcutHUDView::Mode::translate;
    case ask:
    case voiceDialog: // the voice dialog has no mode of its own
        return ShortcutHUDView::Mode::ask;
    case refine:
        return ShortcutHUDView::Mode::refine;
    }
    // A value outside the enum is shown as dictation.
    return ShortcutHUDView::Mode::dictate;
}

QString ShortcutAction::usageHint(const KeyboardShortcut &shortcut) const
{
    using namespace ShortcutStrings;
    switch (m_value) {
    case dictate:
        return format(dictateHint, {shortcut.displayName()});
    case translate:
        return format(translateHint, {shortcut.displayName()});
    case ask:
        return format(askHint, {shortcut.displayName()});
    case refine:
        // This hint has no {0} placeholder, so the shortcut is not used.
        return format(refineHint);
    case voiceDialog:
        return format(voiceDialogHint, {shortcut.displayName()});
    }
    return {};
}
