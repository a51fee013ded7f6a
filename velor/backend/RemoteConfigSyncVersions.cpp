/*
 * Adapts the static SyncVersions functions to the RemoteConfigDataVersions interface. Calls are
 * forwarded, with toSync and fromSync copying the four refresh fields between the two struct types
 * and times converted between QDateTime and epoch milliseconds. The object has no state of its
 * own.
 */
#include "backend/RemoteConfigSyncVersions.h"

#include "network/SyncVersions.h"
#include "platform/preferences/Preferences.h"

namespace {

SyncVersions::Refresh toSync(const RemoteConfigDataVersions::Refresh &refresh)
{
    return {refresh.domain, refresh.version, refresh.host, refresh.previous};
}

RemoteConfigDataVersions::Refresh fromSync(const SyncVersions::Refresh &refresh)
{
    return {refresh.domain, refresh.version, refresh.host, refresh.previous};
}

} // namespace

std::optional<qint64> RemoteConfigSyncVersions::lastHeaderMs() const
{
    if (const std::optional<QDateTime> date = SyncVersions::lastHeaderDate())
        return date->toMSecsSinceEpoch();
    return std::nullopt;
}

void RemoteConfigSyncVersions::setLastHeaderMs(qint64 ms)
{
    SyncVersions::setLastHeaderDate(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

void RemoteConfigSyncVersions::registerConfigHandler(Handler handler)
{
    // An empty handler must stay empty: wrapped in the lambda it would look set, and calling it
    // would throw std::bad_function_call.
    SyncVersions::Handler forward;
    if (handler) {
        forward = [handler = std::move(handler)](const SyncVersions::Refresh &refresh) { handler(fromSync(refresh)); };
    }
    SyncVersions::setRegistration(&Preferences::standard(), SyncVersions::StorageTag::app, {QStringLiteral("config")},
                                  std::move(forward));
}

bool RemoteConfigSyncVersions::isApplied(const Refresh &refresh) const
{
    return SyncVersions::isApplied(toSync(refresh));
}

void RemoteConfigSyncVersions::complete(const Refresh &refresh, bool success)
{
    SyncVersions::complete(toSync(refresh), success);
}

void RemoteConfigSyncVersions::install()
{
    // A function-local static is built once and lives until the program exits, so the pointer
    // handed over stays valid.
    static RemoteConfigSyncVersions instance;
    RemoteConfigDataVersions::setShared(&instance);
}
