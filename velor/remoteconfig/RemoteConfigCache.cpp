// The application's one copy of the server configuration: RemoteConfig's cache members.
#include "remoteconfig/RemoteConfig.h"

#include "core/Log.h"
#include "core/VelorError.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <mutex>

namespace {

struct CacheState {
    std::mutex lock;
    std::shared_ptr<const RemoteConfig> memo;
    bool loaded = false;
    std::optional<qint64> lastStoredAtMs;
};

CacheState &state()
{
    static CacheState instance;
    return instance;
}

} // namespace

std::shared_ptr<const RemoteConfig> RemoteConfig::cached()
{
    CacheState &cache = state();
    std::lock_guard locker(cache.lock);
    if (!cache.loaded) {
        // Marked first: a stored copy that does not decode is read once per run and then counts
        // as no configuration until the next store replaces it.
        cache.loaded = true;
        if (const auto data = Preferences::standard().dataValue(cacheKey)) {
            if (auto config = fromData(*data))
                cache.memo = std::make_shared<const RemoteConfig>(std::move(*config));
            else
                qCWarning(lcSettings).noquote() << "MAC-CONFIG stored copy does not decode" << LoggedLength(data->size());
        }
    }
    return cache.memo;
}

void RemoteConfig::storeCached(RemoteConfig config)
{
    auto snapshot = std::make_shared<const RemoteConfig>(std::move(config));
    const qint64 nowMs = Clock::shared().nowMs();
    {
        CacheState &cache = state();
        std::lock_guard locker(cache.lock);
        cache.memo = snapshot;
        cache.loaded = true;
        cache.lastStoredAtMs = nowMs;
    }
    try {
        Preferences::standard().setValue(cacheKey, Json::encode(snapshot->encode()));
    } catch (const std::exception &error) {
        // Memory holds the new record; the preferences keep the previous one.
        qCWarning(lcSettings).noquote() << "MAC-CONFIG encode failed, stored copy kept:" << logDescription(error);
    }
    // Every store is announced, changed or not.
    NotificationCenter::defaultCenter().post(updatedNotification);
}

bool RemoteConfig::cacheLoaded()
{
    CacheState &cache = state();
    std::lock_guard locker(cache.lock);
    return cache.loaded;
}

std::optional<qint64> RemoteConfig::lastStoredAtMs()
{
    CacheState &cache = state();
    std::lock_guard locker(cache.lock);
    return cache.lastStoredAtMs;
}

void RemoteConfig::resetCacheForTesting()
{
    CacheState &cache = state();
    std::lock_guard locker(cache.lock);
    cache.memo.reset();
    cache.loaded = false;
    cache.lastStoredAtMs.reset();
}
