/*
 * Builds the list of adapters through which synchronised settings reach the local preference
 * store. Each builder fills a SettingsLocalAdapter with lambdas that hold the Preferences by
 * reference, so that object has to outlive the adapters. A read validates what is stored and marks
 * it explicit, or hands back a default marked as not explicit; a write checks the kind of the
 * incoming value and drops one it cannot use. The key list at the end names the keys those reads
 * consult, so the two have to change together.
 */
#include "settings/SettingsAdapters.h"

#include "app/VelorLanguageModel.h"
#include "history/HistoryRetentionPeriod.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingDefinition.h"

#include "platform/preferences/Preferences.h"

#include <QSet>

namespace {

// Marks a value as the store's own, as opposed to defaultValue, whose readings only stand in for a
// missing or unusable one.
SettingsLocalAdapter::Reading explicitValue(SettingValue value)
{
    return {std::move(value), true};
}

SettingsLocalAdapter::Reading defaultValue(SettingValue value)
{
    return {std::move(value), false};
}

// One adapter for a plain flag. The key is captured by value because the lambdas outlive this
// call. acceptsHere keeps its accept-all default, so the kind check in write is what keeps a
// non-Boolean out of the store.
SettingsLocalAdapter booleanAdapter(Preferences &defaults, const char *id, const QString &key, bool fallback)
{
    SettingsLocalAdapter adapter;
    adapter.id = QString::fromLatin1(id);
    adapter.read = [&defaults, key, fallback] {
        // A stored false is still explicit: the test is whether a Boolean is present, not what it
        // says.
        if (const auto value = defaults.boolValue(key))
            return explicitValue(SettingValue::boolean(*value));
        return defaultValue(SettingValue::boolean(fallback));
    };
    adapter.write = [&defaults, key](const SettingValue &value) {
        if (const auto flag = value.toBool())
            defaults.setValue(key, *flag);
    };
    return adapter;
}

SettingsLocalAdapter uiLanguageAdapter(Preferences &defaults, std::function<QList<AppLanguage>()> availableLanguages)
{
    SettingsLocalAdapter adapter;
    adapter.id = QStringLiteral("app.uiLanguage");
    // Following the system is stored as the absence of the key, never as "system".
    adapter.read = [&defaults] {
        const auto code = defaults.stringValue(VelorLanguageModel::kChoiceKey);
        // A code AppLanguages does not know counts as unset, so the reading is "system" and not
        // explicit, while the stored text stays as it is.
        if (code && AppLanguages::fromCode(*code))
            return explicitValue(SettingValue::string(*code));
        return defaultValue(SettingValue::string(QStringLiteral("system")));
    };
    adapter.write = [&defaults](const SettingValue &value) {
        const auto code = value.toString();
        if (!code)
            return;
        // Removing the key keeps "system" in step with read, which reports exactly that for an
        // absent key. The adopted choice then reads back as not explicit.
        if (*code == QLatin1String("system"))
            defaults.remove(VelorLanguageModel::kChoiceKey);
        else
            defaults.setValue(VelorLanguageModel::kChoiceKey, *code);
    };
    // The language list is owned by the lambda but called on each test, so a changed answer is
    // seen without rebuilding the adapter. "system" passes before the list is consulted.
    adapter.acceptsHere = [availableLanguages = std::move(availableLanguages)](const SettingValue &value) {
        const auto code = value.toString();
        if (!code)
            return false;
        if (*code == QLatin1String("system"))
            return true;
        const auto language = AppLanguages::fromCode(*code);
        // An empty std::function would throw when called, so it is tested first; without a list
        // only "system" is accepted.
        return language && availableLanguages && availableLanguages().contains(*language);
    };
    return adapter;
}

SettingsLocalAdapter translationTargetAdapter(Preferences &defaults)
{
    const QString id = QStringLiteral("translate.desktopTarget");
    const auto definition = SettingDefinition::named(id);
    // The registry's definition decides which codes are valid. Without one the set is empty: read
    // then gives "auto", write stores nothing and acceptsHere refuses all values.
    const QSet<QString> allowed = definition ? QSet<QString>(definition->values.begin(), definition->values.end())
                                             : QSet<QString>();
    SettingsLocalAdapter adapter;
    adapter.id = id;
    // Unlike SettingsKeys::translationTargetLanguage, reading never repairs the first key.
    adapter.read = [&defaults, allowed] {
        // The order is the precedence. If the first key holds a code outside the set and the
        // second an allowed one, the second wins and the first stays untouched.
        for (const QString &key : {SettingsKeys::kAskContextTranslationTargetKey, SettingsKeys::kTranslationTargetKey}) {
            const auto code = defaults.stringValue(key);
            if (code && allowed.contains(*code))
                return explicitValue(SettingValue::string(*code));
        }
        return defaultValue(SettingValue::string(QStringLiteral("auto")));
    };
    // The coordinator announces the change after the engine reports the adoption.
    adapter.write = [&defaults, allowed](const SettingValue &value) {
        const auto code = value.toString();
        if (!code || !allowed.contains(*code))
            return;
        // Both keys get the same code. Writing only the second would leave an older valid code in
        // the first, which read prefers.
        defaults.setValue(SettingsKeys::kTranslationTargetKey, *code);
        defaults.setValue(SettingsKeys::kAskContextTranslationTargetKey, *code);
    };
    adapter.acceptsHere = [allowed](const SettingValue &value) {
        const auto code = value.toString();
        return code && allowed.contains(*code);
    };
    return adapter;
}

SettingsLocalAdapter historyRetentionAdapter(Preferences &defaults)
{
    // Shared by write, acceptsHere and needsConfirm, so all three agree on which names are valid.
    // It captures nothing, so each lambda can hold its own copy.
    const auto period = [](const SettingValue &value) -> std::optional<HistoryRetentionPeriod> {
        const auto name = value.toString();
        return name ? HistoryRetention::fromName(*name) : std::nullopt;
    };
    SettingsLocalAdapter adapter;
    adapter.id = QStringLiteral("history.retention");
    adapter.read = [&defaults] {
        const auto name = defaults.stringValue(HistoryRetention::kPreferenceKey);
        if (name && HistoryRetention::fromName(*name))
            return explicitValue(SettingValue::string(*name));
        return defaultValue(SettingValue::string(QStringLiteral("forever")));
    };
    // Writing prunes nothing: the coordinator does after the adoption.
    adapter.write = [&defaults, period](const SettingValue &value) {
        if (const auto retention = period(value))
            defaults.setValue(HistoryRetention::kPreferenceKey, HistoryRetention::name(*retention));
    };
    adapter.acceptsHere = [period](const SettingValue &value) { return period(value).has_value(); };
    // Only a shorter retention deletes anything; keeping longer ("forever") or keeping nothing new
    // ("off") never asks.
    adapter.needsConfirm = [period](const SettingValue &current, const SettingValue &incoming) {
        // Without a day count there is no limit to compare, so an incoming value that is unknown
        // or has none is let through without asking.
        const auto incomingPeriod = period(incoming);
        const auto incomingDays = incomingPeriod ? HistoryRetention::keptDays(*incomingPeriod) : std::nullopt;
        if (!incomingDays)
            return false;
        const auto currentPeriod = period(current);
        const auto currentDays = currentPeriod ? HistoryRetention::keptDays(*currentPeriod) : std::nullopt;
        // With 30 days now and 7 incoming, 7 < 30 asks for consent; from 7 to 30, or with equal
        // counts, it does not.
        if (currentDays)
            return *incomingDays < *currentDays;
        // The current value has no day count, as with "forever", while the incoming one does, so
        // history kept so far may fall outside the new limit.
        return true;
    };
    return adapter;
}

} // namespace

// The fallbacks given to booleanAdapter repeat the defaults of the matching readers in
// SettingsKeys. If they differed, an unset flag would be reported to the sync with another value
// than the application acts on.
QList<SettingsLocalAdapter> makeMacSettingsAdapters(Preferences &defaults,
                                                    std::function<QList<AppLanguage>()> availableLanguages)
{
    return {
        uiLanguageAdapter(defaults, std::move(availableLanguages)),
        translationTargetAdapter(defaults),
        booleanAdapter(defaults, "dictation.cjkLatinSpace", SettingsKeys::kDictationCjkLatinSpaceKey, true),
        booleanAdapter(defaults, "dictation.joiner", SettingsKeys::kDictationJoinerKey, true),
        booleanAdapter(defaults, "dictation.noPunctuation", SettingsKeys::kDictationNoPunctuationKey, false),
        historyRetentionAdapter(defaults),
        booleanAdapter(defaults, "desktop.interactionSounds", SettingsKeys::kInteractionSoundsKey, true),
        booleanAdapter(defaults, "desktop.muteWhileDictating", SettingsKeys::kMuteWhileDictatingKey, true),
    };
}

const QStringList &macSettingsAdapterKeys()
{
    // Nine keys for eight adapters, because the translation target reads two. A key left out here
    // would be read by its adapter without its changes being known as relevant to the sync.
    static const QStringList keys{
        VelorLanguageModel::kChoiceKey,
        SettingsKeys::kAskContextTranslationTargetKey,
        SettingsKeys::kTranslationTargetKey,
        SettingsKeys::kDictationCjkLatinSpaceKey,
        SettingsKeys::kDictationJoinerKey,
        SettingsKeys::kDictationNoPunctuationKey,
        HistoryRetention::kPreferenceKey,
        SettingsKeys::kInteractionSoundsKey,
        SettingsKeys::kMuteWhileDictatingKey,
    };
    return keys;
}
