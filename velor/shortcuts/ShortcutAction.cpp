#include "shortcuts/MacShortcutAction.h"

#include "shortcuts/MacKeyboardShortcut.h"
#include "shortcuts/MacShortcutStrings.h"

std::optional<MacShortcutAction> MacShortcutAction::fromRawValue(const QString &rawValue)
{
    for (Value value : allCases) {
        if (MacShortcutAction(value).rawValue() == rawValue)
            return MacShortcutAction(value);
    }
    return std::nullopt;
}

QString MacShortcutAction::rawValue() const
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

QString MacShortcutAction::title() const
{
    switch (m_value) {
    case dictate:
        return MacShortcutStrings::dictateTitle;
    case translate:
        return MacShortcutStrings::translateTitle;
    case ask:
        return MacShortcutStrings::askTitle;
    case refine:
        return MacShortcutStrings::refineTitle;
    case voiceDialog:
        return MacShortcutStrings::voiceDialogTitle;
    }
    return {};
}

MacShortcutHUDView::Mode MacShortcutAction::hudMode() const
{
    switch (m_value) {
    case dictate:
        return MacShortcutHUDView::Mode::dictate;
    case translate:
        return MacShortcutHUDView::Mode::translate;
    case ask:
    case voiceDialog: // the voice dialog has no mode of its own
        return MacShortcutHUDView::Mode::ask;
    case refine:
        return MacShortcutHUDView::Mode::refine;
    }
    return MacShortcutHUDView::Mode::dictate;
}

QString MacShortcutAction::usageHint(const MacKeyboardShortcut &shortcut) const
{
    using namespace MacShortcutStrings;
    switch (m_value) {
    case dictate:
        return format(dictateHint, {shortcut.displayName()});
    case translate:
        return format(translateHint, {shortcut.displayName()});
    case ask:
        return format(askHint, {shortcut.displayName()});
    case refine:
        return format(refineHint);
    case voiceDialog:
        return format(voiceDialogHint, {shortcut.displayName()});
    }
    return {};
}
