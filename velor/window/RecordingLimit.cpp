/*
 * Decides how long a recording may last and notes where the number came from. resolve() works only
 * on its arguments and tries the server's entitlements, then the cached limit, then a fixed value.
 * StatsStoring::recordingLimit() feeds it the current entitlements and the cache from the
 * preferences, and signedInAccountKey() derives an account key from the stored session.
 */
#include "window/RecordingLimit.h"

#include "account/SessionTokenStore.h"
#include "network/SessionKeychain.h"
#include "window/StatsStoring.h"

#include "platform/preferences/Preferences.h"

QString RecordingLimit::name(Source source)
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

RecordingLimit RecordingLimit::resolve(bool askOrRefine, const std::optional<Entitlements> &entitlements,
                                             const std::optional<SettingsKeys::RecordingLimitCache> &cache,
                                             const std::optional<QString> &accountKey)
{
    if (askOrRefine) {
        if (entitlements && entitlements->sayItRecordingMaxSeconds && *entitlements->sayItRecordingMaxSeconds >= 1)
            return {*entitlements->sayItRecordingMaxSeconds, Source::server};
        // Only wholly missing entitlements stop at 60. If they exist without a usable ask limit,
        // the general rule below applies: a recordingMaxSeconds of 300 then gives 300 from the
        // server.
        if (!entitlements)
            return {60, Source::fallback};
    }
    if (entitlements && entitlements->recordingMaxSeconds && *entitlements->recordingMaxSeconds > 0)
        return {*entitlements->recordingMaxSeconds, Source::server};
    // The account must match, so one account's cached limit is not applied to another, and without
    // an account key the cache is skipped.
    if (cache && accountKey && cache->account == *accountKey && cache->maxSeconds && *cache->maxSeconds >= 1)
        return {*cache->maxSeconds, Source::cached};
    return {600, Source::fallback};
}

std::optional<QString> StatsStoring::signedInAccountKey()
{
    // A standard exception while reading the session counts as no account, and resolve() then
    // ignores the cache.
    try {
        if (const auto stored = SessionKeychain::lockedRead(SessionTokenStore::current()))
            return SessionKeychain::accountKey(stored->token);
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

RecordingLimit StatsStoring::recordingLimit(bool askOrRefine, const std::optional<QString> &accountKey) const
{
    return RecordingLimit::resolve(askOrRefine, entitlements(), SettingsKeys::recordingLimitCache(Preferences::standard()),
                                      accountKey);
}
