#include "window/MacRecordingLimit.h"

#include "account/MacSessionTokenStore.h"
#include "network/SessionKeychain.h"
#include "window/MacStatsStoring.h"

#include "platform/preferences/Preferences.h"

QString MacRecordingLimit::name(Source source)
{
    switch (source) {
    case Source::server:
        return QStringLiteral("server");
    case Source::cached:
        return QStringLiteral("cached");
    case Source::fallback:
        break;
    }
    return QStringLiteral("fallback");
}

MacRecordingLimit MacRecordingLimit::resolve(bool askOrRefine, const std::optional<Entitlements> &entitlements,
                                             const std::optional<MacSettings::RecordingLimitCache> &cache,
                                             const std::optional<QString> &accountKey)
{
    if (askOrRefine) {
        if (entitlements && entitlements->sayItRecordingMaxSeconds && *entitlements->sayItRecordingMaxSeconds >= 1)
            return {*entitlements->sayItRecordingMaxSeconds, Source::server};
        if (!entitlements)
            return {60, Source::fallback};
    }
    if (entitlements && entitlements->recordingMaxSeconds && *entitlements->recordingMaxSeconds > 0)
        return {*entitlements->recordingMaxSeconds, Source::server};
    if (cache && accountKey && cache->account == *accountKey && cache->maxSeconds && *cache->maxSeconds >= 1)
        return {*cache->maxSeconds, Source::cached};
    return {600, Source::fallback};
}

std::optional<QString> MacStatsStoring::signedInAccountKey()
{
    try {
        if (const auto stored = SessionKeychain::lockedRead(MacSessionTokenStore::current()))
            return SessionKeychain::accountKey(stored->token);
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

MacRecordingLimit MacStatsStoring::recordingLimit(bool askOrRefine, const std::optional<QString> &accountKey) const
{
    return MacRecordingLimit::resolve(askOrRefine, entitlements(), MacSettings::recordingLimitCache(Preferences::standard()),
                                      accountKey);
}
