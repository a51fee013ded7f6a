/*
 * Fetches usage totals and the quota record, and publishes each through a setter that signals its
 * listeners. A refresh notes the account key, awaits the shared tasks, then checks that the store
 * still exists and the key is unchanged before storing results. Quota fetches go through
 * quotaResult(), which keeps one current request for later callers to join. reset() takes that
 * request out, clears the figures and fails its waiters. A learned recording limit sits in memory
 * and in the preferences, so it can outlast the quota record it came from.
 */
#include "window/StatsStore.h"

#include "backend/BackendClient.h"
#include "core/Log.h"
#include "network/SessionKeychain.h"

#include "platform/preferences/Preferences.h"

#include <QPointer>

namespace {

// Keeps the client alive while its request runs.
QCoro::Task<QuotaSnapshot> fetchQuota(std::shared_ptr<BackendClient> client, CancelToken cancel)
{
    co_return co_await client->fetchQuota(std::move(cancel));
}

QCoro::Task<UserStats> fetchStats(std::shared_ptr<BackendClient> client)
{
    // Takes no cancel token, so neither reset() nor the destructor stops a stats fetch.
    co_return co_await client->fetchStats();
}

} // namespace

StatsStore::StatsStore(QObject *parent)
    : StatsStore(std::make_shared<BackendClient>(), SessionTokenStore::current(), Preferences::standard(), parent)
{
}

StatsStore::StatsStore(std::shared_ptr<BackendClient> backend, SessionTokenStore tokenStore, Preferences &defaults,
                             QObject *parent)
    : StatsStoring(parent), m_backend(std::move(backend)), m_tokenStore(std::move(tokenStore)), m_defaults(defaults),
      m_recordingLimitCache(SettingsKeys::recordingLimitCache(defaults))
{
}

StatsStore::~StatsStore()
{
    if (m_quotaRequest)
        m_quotaRequest->cancel->cancel();
}

std::optional<QString> StatsStore::currentAccountKey() const
{
    try {
        if (const auto stored = SessionKeychain::lockedRead(m_tokenStore))
            return SessionKeychain::accountKey(stored->token);
    } catch (const std::exception &) {
    }
    // A failed read gives the same answer as having no stored session.
    return std::nullopt;
}

void StatsStore::setStats(std::optional<UserStats> stats)
{
    m_stats = std::move(stats);
    Q_EMIT statsChanged();
}

void StatsStore::setQuota(std::optional<QuotaSnapshot> quota)
{
    m_quota = std::move(quota);
    Q_EMIT quotaChanged();
}

void StatsStore::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void StatsStore::setErrorMessage(std::optional<QString> message)
{
    // An unchanged text sends no signal, unlike setStats() and setQuota(), which signal on each
    // call.
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

std::optional<Entitlements> StatsStore::entitlements() const
{
    return m_quota ? m_quota->entitlements : std::nullopt;
}

QCoro::Task<> StatsStore::refresh()
{
    setLoading(true);
    setErrorMessage(std::nullopt);
    const std::optional<QString> startAccount = currentAccountKey();
    // The store may be destroyed during the awaits below, so no member is touched again until this
    // pointer has been checked.
    const QPointer<StatsStore> self(this);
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
            // Learned before publishing, so a quotaChanged listener that asks for recordingLimit()
            // already sees the new cache.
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

QCoro::Task<bool> StatsStore::refreshQuota()
{
    const std::optional<QString> startAccount = currentAccountKey();
    const QPointer<StatsStore> self(this);
    std::optional<QuotaSnapshot> quota;
    try {
        quota = co_await quotaResult();
    } catch (...) {
        // A failure, cancellation included, becomes false and leaves the error text and the old
        // quota as they were.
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

QCoro::Task<QuotaSnapshot> StatsStore::quotaResult()
{
    const std::optional<QString> account = currentAccountKey();
    if (m_quotaRequest && m_quotaRequest->account == account) {
        // The local copy keeps the task usable if m_quotaRequest is reset or replaced during the
        // wait.
        const SharedTask<QuotaSnapshot> shared = m_quotaRequest->task;
        co_return co_await shared.value();
    }
    // A request for another account still in flight is left to finish on its own.
    auto [task, promise] = SharedTask<QuotaSnapshot>::create();
    auto cancel = std::make_shared<CancelSource>();
    const QUuid id = QUuid::createUuid();
    // Stored before the fetch starts, so a caller arriving while it runs finds the request and
    // joins it.
    m_quotaRequest = QuotaRequest{account, id, task, promise, cancel};
    SharedTask<QuotaSnapshot>::fulfil(promise, fetchQuota(m_backend, cancel->token()));
    const QPointer<StatsStore> self(this);
    co_await task.completion();
    // Clears only its own entry: if a request for account B has replaced that for A, A finishing
    // must leave B's in place for others to share.
    if (self && m_quotaRequest && m_quotaRequest->id == id)
        m_quotaRequest.reset();
    co_return co_await task.value();
}

std::optional<UserDataRevs> StatsStore::latestUserDataRevs() const
{
    const std::optional<QString> &recordedFor = m_backend->latestUserDataRevsAccount();
    if (!recordedFor)
        return std::nullopt;
    const std::optional<QString> account = currentAccountKey();
    // Revisions recorded for another account are withheld, as they are when no account key can be
    // read.
    if (!account || *account != *recordedFor)
        return std::nullopt;
    return m_backend->latestUserDataRevs();
}

RecordingLimit StatsStore::recordingLimit(bool askOrRefine, const std::optional<QString> &accountKey) const
{
    return RecordingLimit::resolve(askOrRefine, entitlements(), m_recordingLimitCache, accountKey);
}

void StatsStore::learnRecordingLimit(const QuotaSnapshot &quota, const std::optional<QString> &account)
{
    // A record without a limit, or with no account to file it under, leaves the earlier cache in
    // place.
    if (!account || account->isEmpty() || !quota.entitlements || !quota.entitlements->recordingMaxSeconds)
        return;
    const SettingsKeys::RecordingLimitCache cache{*account, quota.entitlements->recordingMaxSeconds};
    if (m_recordingLimitCache == cache)
        return;
    m_recordingLimitCache = cache;
    SettingsKeys::storeRecordingLimitCache(cache, m_defaults);
}

void StatsStore::reset()
{
    // Taken out first, because the signals below may run listeners that ask for the quota again;
    // they must start a new request, not join the cancelled one.
    std::optional<QuotaRequest> request = std::move(m_quotaRequest);
    m_quotaRequest.reset();
    m_recordingLimitCache.reset();
    m_defaults.remove(SettingsKeys::kRecordingLimitCacheKey);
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
