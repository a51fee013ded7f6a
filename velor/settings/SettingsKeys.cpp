/*
 * Typed access to the application's preference keys, with the defaults and repairs that belong to
 * them. Readers go to the store on each call and fall back when a value is absent or unusable, so
 * a write from elsewhere shows up at the next read. The appearance goes one step further and is
 * handed to an applier the shell installs, which is shared state behind a mutex. Launch at login
 * is not a preference here: its state is asked of the login item itself.
 */
#include "settings/SettingsKeys.h"

#include "updates/ApplicationUpdater.h"

#include "core/BundleInfo.h"
#include "app/LegacyDefaultsMigration.h"
#include "platform/desktop/LaunchAtLogin.h"
#include "platform/desktop/linux/XdgAutostart.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"

#include <QCoreApplication>

#include <mutex>

namespace SettingsKeys {
namespace {

// A stored value of another kind gives no Boolean and so ends in the fallback, just like an absent
// key.
bool boolean(const Preferences &defaults, const QString &key, bool fallback)
{
    return defaults.boolValue(key).value_or(fallback);
}

// The installed login item, else this user's autostart entry for the running program (through
// the per-user installation's `current` link, so it starts the newest version).
LaunchAtLogin &loginItem()
{
    // Asked on each call, so an item installed later takes over from the autostart entry. The
    // static entry is built only when first needed and then kept, with the identifier and launcher
    // path of that moment.
    if (LaunchAtLogin *installed = LaunchAtLogin::shared())
        return *installed;
    static XdgAutostart autostart(BundleInfo::bundleIdentifier().value_or(QStringLiteral("ai.velor.mac")),
                                  QStringLiteral("Velor"), ApplicationUpdater::launcherPath());
    return autostart;
}

// Guards g_applier, which is replaced and copied only while this is held.
std::mutex g_applierLock;
AppearanceApplier g_applier;

} // namespace

const QList<AppearanceMode> &allAppearanceModes()
{
    static const QList<AppearanceMode> modes{AppearanceMode::system, AppearanceMode::light, AppearanceMode::dark};
    return modes;
}

QString appearanceModeName(AppearanceMode mode)
{
    switch (mode) {
    case AppearanceMode::system:
        return QStringLiteral("system");
    case AppearanceMode::light:
        return QStringLiteral("light");
    case AppearanceMode::dark:
        return QStringLiteral("dark");
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // about a case added later.
    return {};
}

// Searches by the names appearanceModeName gives, so the two directions cannot drift apart. A new
// mode must also be put into allAppearanceModes, or its name would not be found.
std::optional<AppearanceMode> appearanceModeFromName(const QString &name)
{
    for (AppearanceMode mode : allAppearanceModes()) {
        if (appearanceModeName(mode) == name)
            return mode;
    }
    return std::nullopt;
}

bool interactionSoundsEnabled(const Preferences &defaults)
{
    return boolean(defaults, kInteractionSoundsKey, true);
}

bool muteWhileDictating(const Preferences &defaults)
{
    return boolean(defaults, kMuteWhileDictatingKey, true);
}

bool showDockIcon(const Preferences &defaults)
{
    return boolean(defaults, kShowDockIconKey, true);
}

bool appContextEnabled()
{
    // Has to come before the read, so that a value kept under a legacy key can be seen by it.
    touchLegacyDefaultsMigration();
    return boolean(Preferences::standard(), kAppContextEnabledKey, true);
}

DictationFormatting dictationFormatting(const Preferences &defaults)
{
    DictationFormatting formatting;
    formatting.cjkLatinSpace = boolean(defaults, kDictationCjkLatinSpaceKey, true);
    formatting.joiner = boolean(defaults, kDictationJoinerKey, true);
    formatting.noPunctuation = boolean(defaults, kDictationNoPunctuationKey, false);
    return formatting;
}

AppearanceMode appearanceMode(const Preferences &defaults)
{
    const auto name = defaults.stringValue(kAppearanceKey);
    return name ? appearanceModeFromName(*name).value_or(AppearanceMode::system) : AppearanceMode::system;
}

void applyAppearance(const Preferences &defaults)
{
    // The applier is copied under the lock and called after its release. Called while locked, an
    // applier that itself used setAppearanceApplier would block on the non-recursive mutex.
    AppearanceApplier applier;
    {
        std::lock_guard locker(g_applierLock);
        applier = g_applier;
    }
    if (applier)
        applier(appearanceMode(defaults));
}

void setAppearanceApplier(AppearanceApplier applier)
{
    std::lock_guard locker(g_applierLock);
    g_applier = std::move(applier);
}

TranslationTargetLanguage translationTargetLanguage(Preferences &defaults)
{
    touchLegacyDefaultsMigration();
    Preferences &standard = Preferences::standard();
    // A code that is stored but unknown does not end the search: it falls through to the second
    // key and is overwritten below if that one is valid.
    if (const auto code = standard.stringValue(kAskContextTranslationTargetKey)) {
        if (const auto language = TranslationTargetLanguages::fromCode(*code))
            return *language;
    }
    const auto code = defaults.stringValue(kTranslationTargetKey);
    if (!code)
        return TranslationTargetLanguage::automatic;
    const auto language = TranslationTargetLanguages::fromCode(*code);
    if (!language)
        return TranslationTargetLanguage::automatic;
    // Bring the two keys in line again.
    standard.setValue(kAskContextTranslationTargetKey, *code);
    return *language;
}

void setTranslationTargetLanguage(TranslationTargetLanguage language, Preferences &defaults)
{
    // Read before the writes, since afterwards it would equal the new language and no change would
    // be announced. This read may itself repair the first key.
    const TranslationTargetLanguage previous = translationTargetLanguage(defaults);
    const QString code = TranslationTargetLanguages::code(language);
    Preferences &standard = Preferences::standard();
    defaults.setValue(kTranslationTargetKey, code);
    standard.setValue(kAskContextTranslationTargetKey, code);
    standard.flush();
    // Posted after both keys are stored, so an observer that reads the target again gets the new
    // language.
    if (language != previous)
        NotificationCenter::defaultCenter().post(kTranslationTargetLanguageDidChange);
}

std::optional<RecordingLimitCache> recordingLimitCache(const Preferences &defaults)
{
    const auto dictionary = defaults.dictionaryValue(kRecordingLimitCacheKey);
    if (!dictionary)
        return std::nullopt;
    const auto account = dictionary->find(QStringLiteral("account"));
    if (account == dictionary->end())
        return std::nullopt;
    // An account that is no string or is empty makes the whole cache unusable, as the limit could
    // not be matched to anyone.
    const auto accountKey = account->second.toString();
    if (!accountKey || accountKey->isEmpty())
        return std::nullopt;
    RecordingLimitCache cache{*accountKey, std::nullopt};
    // A missing or non-integer limit still gives a cache, with maxSeconds empty: the account is
    // known but its limit is not.
    if (const auto maxSeconds = dictionary->find(QStringLiteral("maxSeconds")); maxSeconds != dictionary->end())
        cache.maxSeconds = maxSeconds->second.toInt();
    return cache;
}

void storeRecordingLimitCache(const RecordingLimitCache &cache, Preferences &defaults)
{
    PreferenceValue::Dictionary dictionary;
    dictionary.emplace(QStringLiteral("account"), cache.account);
    // An unknown limit is left out and not stored as 0, so that reading gives none again. The
    // whole dictionary is replaced, and no limit of a previous account remains.
    if (cache.maxSeconds)
        dictionary.emplace(QStringLiteral("maxSeconds"), *cache.maxSeconds);
    defaults.setValue(kRecordingLimitCacheKey, std::move(dictionary));
}

void setLaunchAtLogin(bool enabled)
{
    LaunchAtLogin &item = loginItem();
    // Any status other than enabled counts as off here, so enabling registers the item in those
    // states and disabling does nothing.
    const bool isEnabled = item.status() == LaunchAtLogin::Status::enabled;
    if (enabled && !isEnabled)
        item.registerItem();
    else if (!enabled && isEnabled)
        item.unregisterItem();
}

bool launchAtLoginEnabled()
{
    return loginItem().status() == LaunchAtLogin::Status::enabled;
}

} // namespace SettingsKeys
