#pragma once

#include "account/AccountDataServices.h"
#include "account/SessionTokenStore.h"
#include "core/CancelToken.h"
#include "core/SharedTask.h"
#include "network/QuotaSnapshot.h"
#include "network/UserStats.h"
#include "settings/SettingsKeys.h"
#include "window/StatsStoring.h"

#include <QUuid>
#include <QVariantMap>

#include <memory>
#include <optional>

class BackendClient;
class Preferences;

// The signed-in user's usage totals (GET me/stats) and account record (GET me/quota), the one
// holder of both for the main window, the shortcuts, the voice session and the user-data sync.
// Results are kept only for the account that was signed in when they were asked for: a change of
// account while a fetch runs drops what it brings. A failure never clears a value; its text goes
// to errorMessage. GUI thread.
class StatsStore final : public StatsStoring, public StatsStoreResetting {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageForView NOTIFY errorMessageChanged)

public:
    // The store of the application: its own client on backendBaseURL() and the stored session,
    // the session item of SessionTokenStore::current() and the standard preferences.
    explicit StatsStore(QObject *parent = nullptr);
    // `backend` sends the requests; `tokenStore` tells the signed-in account (its stored record,
    // expiry not looked at); `defaults` keeps the recording-limit cache, read here once.
    StatsStore(std::shared_ptr<BackendClient> backend, SessionTokenStore tokenStore, Preferences &defaults,
                  QObject *parent = nullptr);
    ~StatsStore() override;

    [[nodiscard]] std::optional<UserStats> stats() const override { return m_stats; }
    [[nodiscard]] std::optional<QuotaSnapshot> quota() const override { return m_quota; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // Replace the published value, nothing else.
    void setStats(std::optional<UserStats> stats);
    void setQuota(std::optional<QuotaSnapshot> quota);

    [[nodiscard]] std::optional<Entitlements> entitlements() const override;
    // Both fetches at once, awaited stats first; the stats failure's text wins over the quota's.
    QCoro::Task<> refresh() override;
    QCoro::Task<bool> refreshQuota() override;
    [[nodiscard]] std::optional<UserDataRevs> latestUserDataRevs() const override;
    using StatsStoring::recordingLimit;
    [[nodiscard]] RecordingLimit recordingLimit(bool askOrRefine, const std::optional<QString> &accountKey) const override;
    // Cancels the quota request in flight (its awaiters fail), forgets statistics, quota, error
    // text and the recording-limit cache (its preference key too). isLoading stays.
    void reset() override;

    // The account record of the signed-in account: one request for any number of callers of
    // the same account; a request for another account replaces the one in flight without
    // cancelling it. Throws the fetch's error.
    QCoro::Task<QuotaSnapshot> quotaResult();

    // The account key of the stored session; none when there is none or it cannot be read.
    [[nodiscard]] std::optional<QString> currentAccountKey() const;

    [[nodiscard]] QString errorMessageForView() const { return m_errorMessage.value_or(QString()); }

Q_SIGNALS:
    void isLoadingChanged();
    void errorMessageChanged();

private:
    struct QuotaRequest {
        std::optional<QString> account;
        QUuid id;
        SharedTask<QuotaSnapshot> task;
        SharedTask<QuotaSnapshot>::Promise promise;
        std::shared_ptr<CancelSource> cancel;
    };

    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);
    void learnRecordingLimit(const QuotaSnapshot &quota, const std::optional<QString> &account);

    std::shared_ptr<BackendClient> m_backend;
    SessionTokenStore m_tokenStore;
    Preferences &m_defaults;
    std::optional<UserStats> m_stats;
    std::optional<QuotaSnapshot> m_quota;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<QuotaRequest> m_quotaRequest;
    std::optional<SettingsKeys::RecordingLimitCache> m_recordingLimitCache;
};
