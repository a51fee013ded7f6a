#include "window/MacStatsStore.h"

#include "backend/MacBackendClient.h"
#include "core/Log.h"
#include "network/SessionKeychain.h"

#include "platform/preferences/Preferences.h"

#include <QPointer>

namespace {

// Keeps the client alive while its request runs.
QCoro::Task<QuotaSnapshot> fetchQuota(std::shared_ptr<MacBackendClient> client, CancelToken cancel)
{
    co_return co_await client->fetchQuota(std::move(cancel));
}

QCoro::Task<UserStats> fetchStats(std::shared_ptr<MacBackendClient> client)
{
    co_return co_await client->fetchStats();
}

} // namespace

MacStatsStore::MacStatsStore(QObject *parent)
    : MacStatsStore(std::make_shared<MacBackendClient>(), MacSessionTokenStore::current(), Preferences::standard(), parent)
{
}

MacStatsStore::MacStatsStore(std::shared_ptr<MacBackendClient> backend, MacSessionTokenStore tokenStore, Preferences &defaults,
                             QObject *parent)
    : MacStatsStoring(parent), m_backend(std::move(backend)), m_tokenStore(std::move(tokenStore)), m_defaults(defaults),
      m_recordingLimitCache(MacSettings::recordingLimitCache(defaults))
{
}

MacStatsStore::~MacStatsStore()
{
    if (m_quotaRequest)
        m_quotaRequest->cancel->cancel();
}

std::optional<QString> MacStatsStore::currentAccountKey() const
{
    try {
        if (const auto stored = SessionKeychain::lockedRead(m_tokenStore))
            return SessionKeychain::accountKey(stored->token);
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

void MacStatsStore::setStats(std::optional<UserStats> stats)
{
    m_stats = std::move(stats);
    Q_EMIT statsChanged();
}

void MacStatsStore::setQuota(std::optional<QuotaSnapshot> quota)
{
    m_quota = std::move(quota);
    Q_EMIT quotaChanged();
}

void MacStatsStore::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void MacStatsStore::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

std::optional<Entitlements> MacStatsStore::entitlements() const
{
    return m_quota ? m_quota->entitlements : std::nullopt;
}

QCoro::Task<> MacStatsStore::refresh()
{
    setLoading(true);
    setErrorMessage(std::nullopt);
    const std::optional<QString> startAccount = currentAccountKey();
    const QPointer<MacStatsStore> self(this);
    // Both started before either is awaited.
    const auto statsTask = SharedTask<UserStats>::launch(fetchStats(m_backend));
    const auto quotaTask = SharedTask<QuotaSnapshot>::launch(quotaResult());
    co_await statsTask.completion();
    co_await quotaTask.completion();
    if (!self)
        co_return;
    const std::optional<QString> endAccount = currentAccountKey();
    if (endAccount == startAccount) {
        const std::optional<QuotaSnapshot> quota = quotaTask.result() ? std::optional(*quotaTask.result()) : std::nullopt;
        if (const UserStats *stats = statsTask.result())
            setStats(*stats);
        else
            setErrorMessage(describeError(statsTask.error()));
        if (quota) {
            learnRecordingLimit(*quota, endAccount);
            setQuota(quota);
        } else if (!m_errorMessage) {
            setErrorMessage(describeError(quotaTask.error()));
        }
    } else {
        qCInfo(lcApp).noquote() << "MAC-STATS account changed during refresh; results dropped";
    }
    setLoading(false);
}

QCoro::Task<bool> MacStatsStore::refreshQuota()
{
    const std::optional<QString> startAccount = currentAccountKey();
    const QPointer<MacStatsStore> self(this);
    std::optional<QuotaSnapshot> quota;
    try {
        quota = co_await quotaResult();
    } catch (...) {
        co_return false;
    }
    if (!self)
        co_return false;
    const std::optional<QString> endAccount = currentAccountKey();
    if (endAccount != startAccount)
        co_return false;
    learnRecordingLimit(*quota, endAccount);
    setQuota(std::move(quota));
    co_return true;
}

QCoro::Task<QuotaSnapshot> MacStatsStore::quotaResult()
{
    const std::optional<QString> account = currentAccountKey();
    if (m_quotaRequest && m_quotaRequest->account == account) {
        const SharedTask<QuotaSnapshot> shared = m_quotaRequest->task;
        co_return co_await shared.value();
    }
    // A request for another account still in flight is left to finish on its own.
    auto [task, promise] = SharedTask<QuotaSnapshot>::create();
    auto cancel = std::make_shared<CancelSource>();
    const QUuid id = QUuid::createUuid();
    m_quotaRequest = QuotaRequest{account, id, task, promise, cancel};
    SharedTask<QuotaSnapshot>::fulfil(promise, fetchQuota(m_backend, cancel->token()));
    const QPointer<MacStatsStore> self(this);
    co_await task.completion();
    if (self && m_quotaRequest && m_quotaRequest->id == id)
        m_quotaRequest.reset();
    co_return co_await task.value();
}

std::optional<UserDataRevs> MacStatsStore::latestUserDataRevs() const
{
    const std::optional<QString> &recordedFor = m_backend->latestUserDataRevsAccount();
    if (!recordedFor)
        return std::nullopt;
    const std::optional<QString> account = currentAccountKey();
    if (!account || *account != *recordedFor)
        return std::nullopt;
    return m_backend->latestUserDataRevs();
}

MacRecordingLimit MacStatsStore::recordingLimit(bool askOrRefine, const std::optional<QString> &accountKey) const
{
    return MacRecordingLimit::resolve(askOrRefine, entitlements(), m_recordingLimitCache, accountKey);
}

void MacStatsStore::learnRecordingLimit(const QuotaSnapshot &quota, const std::optional<QString> &account)
{
    if (!account || account->isEmpty() || !quota.entitlements || !quota.entitlements->recordingMaxSeconds)
        return;
    const MacSettings::RecordingLimitCache cache{*account, quota.entitlements->recordingMaxSeconds};
    if (m_recordingLimitCache == cache)
        return;
    m_recordingLimitCache = cache;
    MacSettings::storeRecordingLimitCache(cache, m_defaults);
}

void MacStatsStore::reset()
{
    std::optional<QuotaRequest> request = std::move(m_quotaRequest);
    m_quotaRequest.reset();
    m_recordingLimitCache.reset();
    m_defaults.remove(MacSettings::kRecordingLimitCacheKey);
    setStats(std::nullopt);
    setQuota(std::nullopt);
    setErrorMessage(std::nullopt);
    if (request) {
        // The request is aborted, and everyone waiting for it hears of it now, not when the
        // connection has wound down.
        request->cancel->cancel();
        request->promise.setError(std::make_exception_ptr(CancelledError()));
    }
}
