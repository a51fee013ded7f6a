/*
 * Walks a fixed table of old and new key names and moves each stored value across; a pair with
 * nothing under its old key is passed over, so a repeated run does no harm.
 */
#include "app/LegacyDefaultsMigration.h"

#include "platform/preferences/Preferences.h"

#include <array>
#include <mutex>
#include <utility>

void migrateLegacyDefaults(Preferences &preferences)
{
    static const std::array<std::pair<QString, QString>, 5> keys = {{
        {QStringLiteral("kelbo.dictionary"), QStringLiteral("velor.dictionary")},
        {QStringLiteral("kelbo.snippets"), QStringLiteral("velor.snippets")},
        {QStringLiteral("kelbo.askContext.locationEnabled"), QStringLiteral("velor.askContext.locationEnabled")},
        {QStringLiteral("kelbo.askContext.calendarEnabled"), QStringLiteral("velor.askContext.calendarEnabled")},
        {QStringLiteral("kelbo.askContext.translationTargetLanguage"),
         QStringLiteral("velor.askContext.translationTargetLanguage")},
    }};
    for (const auto &[oldKey, newKey] : keys) {
        if (preferences.contains(newKey))
            continue;
        if (const auto value = preferences.object(oldKey)) {
            // Written under the new name before the old one goes, so at no step do both keys lack
            // the value.
            preferences.setValue(newKey, *value);
            preferences.remove(oldKey);
        }
    }
}

void touchLegacyDefaultsMigration()
{
    static std::once_flag once;
    // A thread that calls while another runs the move waits here until it is done.
    std::call_once(once, [] { migrateLegacyDefaults(Preferences::standard()); });
}
