#include "remoteconfig/RemoteConfigRefresh.h"

#include "core/Async.h"
#include "core/Log.h"
#include "core/VelorError.h"
#include "remoteconfig/RemoteConfigDataVersions.h"
#include "platform/time/Clock.h"

namespace {

// No news of data versions for this long forces a fetch on the next voice action.
constexpr qint64 kHeaderSilenceMs = 300'000;
// An unforced voice action fetches once the last store of the run is this old.
constexpr qint64 kStoreAgeMs = 21'600'000;

using Flight = Async::SharedFlight<std::shared_ptr<const RemoteConfig>>;

// One configuration fetch at a time across every refresh path (GUI thread only).
Flight &flight()
{
    static Flight instance;
    return instance;
}

QString describe(const std::optional<QString> &value)
{
    return value.value_or(QStringLiteral("-"));
}

// Starts the fetch unless one is running; a trigger that finds one running neither waits for it
// nor queues another.
QCoro::Task<> fetchUnlessInFlight(std::shared_ptr<RemoteConfigClient> client)
{
    if (flight().isRunning()) {
        qCDebug(lcSettings).noquote() << "MAC-CONFIG fetch skipped reason=inFlight";
        co_return;
    }
    co_await flight().run([client] { return fetchRemoteConfig(client); });
}

QCoro::Task<> handleRefresh(std::weak_ptr<RemoteConfigClient> weakClient, RemoteConfigDataVersions::Refresh refresh)
{
    try {
        if (auto client = weakClient.lock()) {
            const auto host = client->currentHostKey();
            if (!host || *host != refresh.host) {
                qCInfo(lcSettings).noquote() << "MAC-CONFIG refresh skipped reason=otherServer";
            } else if (RemoteConfigDataVersions::shared().isApplied(refresh)) {
                qCDebug(lcSettings).noquote() << "MAC-CONFIG refresh skipped reason=applied";
            } else {
                co_await fetchUnlessInFlight(std::move(client));
            }
        }
    } catch (...) {
        Async::detail::logFailure("remote config refresh", std::current_exception());
    }
    RemoteConfigDataVersions::shared().complete(refresh, false);
}

} // namespace

bool RemoteConfig::fetchInFlight()
{
    return flight().isRunning();
}

QCoro::Task<std::shared_ptr<const RemoteConfig>> fetchRemoteConfig(std::shared_ptr<RemoteConfigClient> client)
{
    const std::optional<QString> language = client->currentLanguage();
    RemoteConfigClient::Answer answer;
    try {
        answer = co_await client->requestConfig(language);
    } catch (const RemoteConfigClient::NotServed &) {
        // GUI thread only, like every fetch.
        static bool told = false;
        if (!told) {
            told = true;
            qCInfo(lcSettings).noquote() << "MAC-CONFIG none on the server, the built-in configuration is in use";
        } else {
            qCDebug(lcSettings).noquote() << "MAC-CONFIG none on the server";
        }
        co_return std::shared_ptr<const RemoteConfig>();
    } catch (const std::exception &error) {
        // The cached configuration (or the built-in one) stays in use.
        qCWarning(lcSettings).noquote() << "MAC-CONFIG fetch failed error=" + logDescription(error);
        co_return std::shared_ptr<const RemoteConfig>();
    }
    if (client->currentLanguage() != language) {
        qCInfo(lcSettings).noquote() << "MAC-CONFIG fetch discarded reason=languageChanged from=" + describe(language);
        co_return std::shared_ptr<const RemoteConfig>();
    }
    if (answer.hostKey != client->currentHostKey()) {
        qCInfo(lcSettings).noquote() << "MAC-CONFIG fetch discarded reason=serverChanged";
        co_return std::shared_ptr<const RemoteConfig>();
    }
    answer.config.localizedLanguage = language;
    RemoteConfig::storeCached(std::move(answer.config));
    if (answer.recordApplied)
        answer.recordApplied();
    qCInfo(lcSettings).noquote() << "MAC-CONFIG stored language=" + describe(language);
    co_return RemoteConfig::cached();
}

QCoro::Task<> refreshRemoteConfigIfStale(std::shared_ptr<RemoteConfigClient> client)
{
    RemoteConfigDataVersions &versions = RemoteConfigDataVersions::shared();
    const qint64 nowMs = Clock::shared().nowMs();
    bool forced = RemoteConfig::cached() == nullptr;
    if (!forced) {
        // A time in the future (the clock moved back) is recent news: not forced.
        const auto lastHeaderMs = versions.lastHeaderMs();
        forced = !lastHeaderMs || nowMs - *lastHeaderMs >= kHeaderSilenceMs;
    }
    if (forced) {
        versions.setLastHeaderMs(nowMs);
    } else if (const auto storedMs = RemoteConfig::lastStoredAtMs(); storedMs && nowMs - *storedMs < kStoreAgeMs) {
        co_return; // fresh (a store time in the future counts as fresh too)
    }
    co_await fetchUnlessInFlight(std::move(client));
}

QCoro::Task<> refreshRemoteConfigNow(std::shared_ptr<RemoteConfigClient> client)
{
    co_await fetchUnlessInFlight(std::move(client));
}

void installRemoteConfigRefreshHook(std::shared_ptr<RemoteConfigClient> client)
{
    std::weak_ptr<RemoteConfigClient> weakClient = client;
    RemoteConfigDataVersions::shared().registerConfigHandler([weakClient](const RemoteConfigDataVersions::Refresh &refresh) {
        // Called on the thread of the response that announced the change: hand over and return.
        Async::postToGuiThread([weakClient, refresh] {
            Async::spawn(handleRefresh(weakClient, refresh), "remote config refresh");
        });
    });
}
