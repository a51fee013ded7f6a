// The service, configuration and usage endpoints of the backend client.
#include "backend/BackendClient.h"

#include "backend/BackendConfigClient.h"
#include "core/Log.h"
#include "backend/TransportError.h"
#include "app/LegacyDefaultsMigration.h"
#include "network/SessionKeychain.h"
#include "network/VoiceNetworkCheck.h"
#include "network/WireList.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QPointer>

namespace {

using NetworkRetryPolicy::Failure;

// One GET health through the client: none when any answer arrived, else its failure kind.
QCoro::Task<std::optional<Failure>> healthExchange(QPointer<BackendClient> client, URLRequest request, CancelToken cancel)
{
    if (!client)
        co_return Failure::cancelled;
    try {
        (void)co_await client->perform(std::move(request), std::move(cancel));
        co_return std::nullopt; // any answer means the server is reachable, whatever its status
    } catch (const TransportError &error) {
        co_return error.failure();
    } catch (...) {
        co_return Failure::other;
    }
}

} // namespace

QCoro::Task<> BackendClient::checkHealth()
{
    try {
        URLRequest request = makeRequest(QStringLiteral("health"));
        request.timeoutInterval = 5;
        (void)co_await perform(std::move(request));
    } catch (...) {
        // Only a warm-up: a failure shows again on the request that matters.
    }
}

QCoro::Task<std::optional<NetworkRetryPolicy::Failure>> BackendClient::checkHealth(bool isProbe)
{
    URLRequest request;
    try {
        request = makeRequest(QStringLiteral("health"));
    } catch (...) {
        co_return Failure::other;
    }
    request.timeoutInterval = 5;
    const QPointer<BackendClient> self(this);
    if (!isProbe)
        co_return co_await healthExchange(self, std::move(request), {});
    const QNetworkRequest probeRequest = request.networkRequest;
    const auto timeout = request.timeout();
    co_return co_await VoiceNetworkCheck::probe(
        probeRequest, [self, request](CancelToken cancel) { return healthExchange(self, request, std::move(cancel)); }, timeout);
}

QCoro::Task<std::shared_ptr<const RemoteConfig>> BackendClient::fetchRemoteConfig()
{
    co_return co_await ::fetchRemoteConfig(std::make_shared<BackendConfigClient>(this));
}

QCoro::Task<std::optional<QList<DailyUsageBucket>>> BackendClient::fetchDailyUsage(int days)
{
    try {
        URLRequest request = authorizedRequest(QStringLiteral("me/usage/daily"), QByteArrayLiteral("GET"),
                                               {{QStringLiteral("days"), QString::number(days)}});
        setUsageHeaders(request);
        request.timeoutInterval = 10;
        const Response answer = co_await fetchChecked(std::move(request));
        co_return decodeBody<QList<DailyUsageBucket>>(
            answer.body, [](const Json::Value &json) { return WireList::require<DailyUsageBucket>(json, "days"); });
    } catch (...) {
        // Usage figures are optional: the history and the insights card show none.
        co_return std::nullopt;
    }
}

QCoro::Task<UserStats> BackendClient::fetchStats()
{
    URLRequest request = authorizedRequest(QStringLiteral("me/stats"));
    request.timeoutInterval = 20;
    co_return co_await fetch<UserStats>(std::move(request), &UserStats::decode);
}

namespace {

// The key of the account signed in now; none when no session can be read.
std::optional<QString> currentAccountKey(const BackendClient &client)
{
    try {
        return SessionKeychain::accountKey(client.sessionToken());
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

QCoro::Task<QuotaSnapshot> BackendClient::fetchQuota(CancelToken cancel)
{
    const std::optional<QString> accountBefore = currentAccountKey(*this);
    URLRequest request = authorizedRequest(QStringLiteral("me/quota"));
    setUsageHeaders(request);
    request.timeoutInterval = 20;
    const QPointer<BackendClient> self(this);
    const Response answer = co_await fetchChecked(std::move(request), Success::status200, std::move(cancel));
    QuotaSnapshot snapshot = decodeBody<QuotaSnapshot>(answer.body, &QuotaSnapshot::decode);
    if (!self)
        co_return snapshot;
    // Revisions read for one account must never be taken for another's: after a sign-out or an
    // account switch while the request ran, the record is returned and nothing else happens.
    if (currentAccountKey(*self) != accountBefore) {
        qCInfo(lcNet).noquote() << "MAC-NET quota account changed; revisions not recorded";
        co_return snapshot;
    }
    self->m_latestUserDataRevs = UserDataRevs::decode(answer.body);
    self->m_latestUserDataRevsAccount = accountBefore;
    UserDataRevs::postSeen(answer.body);
    touchLegacyDefaultsMigration();
    Preferences::standard().setValue(QStringLiteral("velor.mac.userDataSync.usedCheckedAt"),
                                     PreferenceValue(Clock::shared().nowSecondsSince1970()));
    co_return snapshot;
}
