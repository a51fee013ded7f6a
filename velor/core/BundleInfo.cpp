/*
 * Looks a configuration key up in three places in turn: a process-wide override table, the
 * environment, then the build's default. The identity shorthands go through value(), so overrides
 * reach them as well. The override table is the only state that changes, and each access to it
 * holds overridesLock; kEntries is constant and is read without a lock.
 */
#include "core/BundleInfo.h"

#include "core/BuildConfig.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace BundleInfo {
namespace {

// One row per key. A null environmentName means the environment is not consulted for it.
struct Entry {
    const char *key;
    const char *environmentName;
    const char *buildDefault;
};

// The environment variable carries the key's own name, except for the CF* identity keys whose
// names are platform-specific; those use VELOR_-prefixed variables. The update key has none.
const Entry kEntries[] = {
    {kBundleIdentifier, "VELOR_BUNDLE_IDENTIFIER", BuildConfig::bundleIdentifier},
    {kShortVersion, "VELOR_SHORT_VERSION", BuildConfig::shortVersion},
    {kBuildVersion, "VELOR_BUILD_VERSION", BuildConfig::buildVersion},
    {kBackendURL, kBackendURL, BuildConfig::backendURL},
    {kAuthCallbackScheme, kAuthCallbackScheme, BuildConfig::authCallbackScheme},
    {kSiteURLSimplifiedChinese, kSiteURLSimplifiedChinese, BuildConfig::siteURLSimplifiedChinese},
    {kSiteURL, kSiteURL, BuildConfig::siteURL},
    {kAppleSignInSite, kAppleSignInSite, BuildConfig::appleSignInSite},
    {kConnectivityCheckURL, kConnectivityCheckURL, BuildConfig::connectivityCheckURL},
    {kVoiceFocusPackURL, kVoiceFocusPackURL, BuildConfig::voiceFocusPackURL},
    {kVoiceFocusPackSHA256, kVoiceFocusPackSHA256, BuildConfig::voiceFocusPackSHA256},
    {kUpdateFeedURL, "VELOR_UPDATE_FEED_URL", BuildConfig::updateFeedURL},
    {kUpdatePublicKey, nullptr, BuildConfig::updatePublicKey},
    {kDownloadURL, kDownloadURL, BuildConfig::downloadURL},
    {kUserGroupURL, kUserGroupURL, BuildConfig::userGroupURL},
    {kUserGroupShortLinkDomain, kUserGroupShortLinkDomain, BuildConfig::userGroupShortLinkDomain},
    {kUserGroupWebDomain, kUserGroupWebDomain, BuildConfig::userGroupWebDomain},
};

// Guards the table behind overrides(), which takes no lock itself, so callers must hold this one.
QMutex overridesLock;
QHash<QString, std::optional<QString>> &overrides()
{
    static QHash<QString, std::optional<QString>> table;
    return table;
}

} // namespace

std::optional<QString> value(const QString &key)
{
    {
        QMutexLocker locker(&overridesLock);
        const auto it = overrides().constFind(key);
        // A stored none is still a hit: the key reads as none, and neither the environment nor the
        // build default is tried. Keys that kEntries does not list can be overridden too.
        if (it != overrides().constEnd())
            return *it;
    }
    for (const Entry &entry : kEntries) {
        if (key != QLatin1String(entry.key))
            continue;
        if (entry.environmentName && qEnvironmentVariableIsSet(entry.environmentName))
            return qEnvironmentVariable(entry.environmentName);
        const QString fallback = QString::fromUtf8(entry.buildDefault);
        if (fallback.isEmpty())
            return std::nullopt;
        return fallback;
    }
    return std::nullopt;
}

std::optional<QString> bundleIdentifier() { return value(QString::fromLatin1(kBundleIdentifier)); }
std::optional<QString> shortVersion() { return value(QString::fromLatin1(kShortVersion)); }
std::optional<QString> buildVersion() { return value(QString::fromLatin1(kBuildVersion)); }

void overrideValue(const QString &key, std::optional<QString> value)
{
    QMutexLocker locker(&overridesLock);
    // Replaces an earlier override of the key. Storing none keeps an entry in the table; only
    // clearOverrides() brings the normal lookup back.
    overrides().insert(key, std::move(value));
}

void clearOverrides()
{
    QMutexLocker locker(&overridesLock);
    overrides().clear();
}

} // namespace BundleInfo
