#pragma once

#include "core/Async.h"
#include "sync/CloudSyncing.h"
#include "sync/UserDataSyncEngine.h"

#include "platform/notifications/NotificationCenter.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class BackendClient;
class SoulsLocalStoring;
class Preferences;

// What the cloud sync service drives: the owners of the kinds of user data and the neighbours of
// the start-of-use check. An empty function is a neighbour that does not exist (yet).
struct CloudSyncServices {
    // The application's backend client: its session token tells the account, and the souls
    // alignment goes through it. Must outlive the service.
    BackendClient *backend = nullptr;
    Preferences *defaults = nullptr; // the standard preferences
    std::function<void()> runLegacyDefaultsMigration;
    // Settings: one settings sync with the reason given; whether settings have unsent changes.
    std::function<QCoro::Task<UserDataSyncKindResult>(QString reason)> syncSettings;
    std::function<bool()> settingsNeedSync;
    // Dictionary, phrases and knowledge: the context store's refresh of one kind with the server's
    // revision when known (true when it ended without failure), and its kinds with unsent changes.
    std::function<QCoro::Task<bool>(UserDataKind kind, std::optional<qint64> revision)> refreshContext;
    std::function<std::set<UserDataKind>()> contextKindsWithPendingChanges;
    // History: whether its cloud sync is on, one sync with the server, and the count of syncs
    // that finished and merged.
    std::function<bool()> historyCloudSyncActive;
    std::function<QCoro::Task<>()> syncHistory;
    std::function<int()> historyCompletedSyncs;
    // The usage statistics' quota refresh (true when a fresh record was stored).
    std::function<QCoro::Task<bool>()> refreshQuota;
    // The clipboard library's request for a sync.
    std::function<void()> requestClipboardSync;
    // The personas' local store; none: the souls are not aligned and have no handler.
    SoulsLocalStoring *souls = nullptr;
    // Run after a successful souls alignment (the personas store reloads its lists).
    std::function<void()> soulsAligned;
    // Memories and skills: the stores' reloads (true when they replaced their list).
    std::function<QCoro::Task<bool>()> reloadMemories;
    std::function<QCoro::Task<bool>()> loadSkills;
};

// Drives the user-data sync for every kind: builds the engine with the routine of each trigger
// and the handlers of the kinds whose owners exist, hands it the revisions the backend reports,
// syncs on the sign-in state, at the start of use (at most every 30 s) and on consent, and aligns
// the personas with the server. GUI thread.
class CloudSyncService final : public QObject, public CloudSyncing {
    Q_OBJECT

public:
    static inline const QString kConsentKey = QStringLiteral("velor.mac.dataConsentAccepted");

    explicit CloudSyncService(CloudSyncServices services, QObject *parent = nullptr);
    ~CloudSyncService() override;

    [[nodiscard]] static UserDataSyncEngine::Routine routine();

    QCoro::Task<> syncForAuthState(AuthState state) override;
    QCoro::Task<> checkOnUse(QDateTime now) override;
    QCoro::Task<> runConsentPass() override;

    // One alignment of the personas with the server (SoulsAlignment, shared with the personas
    // store's refresh: a call while one runs shares its outcome). False when it could not finish
    // (signed out, a fetch failed, the account changed).
    QCoro::Task<bool> alignSouls();
    [[nodiscard]] bool isSyncing() const;
    [[nodiscard]] const std::optional<QString> &lastErrorMessage() const { return m_lastErrorMessage; }

    [[nodiscard]] UserDataSyncEngine &engine() { return *m_engine; }

private:
    [[nodiscard]] std::optional<QString> currentAccount() const;
    // The engine's latest revision of `kind`, only when it belongs to the signed-in account.
    [[nodiscard]] std::optional<qint64> revisionOfSignedInAccount(UserDataKind kind) const;
    void registerHandlers();

    CloudSyncServices m_services;
    std::unique_ptr<UserDataSyncEngine> m_engine;
    std::optional<QString> m_lastErrorMessage;
    NotificationObservation m_revsObserver;
};
