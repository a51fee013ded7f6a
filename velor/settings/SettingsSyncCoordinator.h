#pragma once

#include "app/AppLanguage.h"
#include "sync/UserDataSyncKindResult.h"
#include "remoteconfig/Entitlements.h"
#include "settings/SettingsSyncEngine.h"

#include "platform/time/Scheduler.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class HistoryRetentionConfirmation;
class LocalHistoryStoring;
class SettingsSyncBackend;
class Preferences;
class QJSEngine;
class QQmlEngine;

// Connects the settings sync engine to the application: builds it with the registry, the eight
// local adapters and the backend, decides when a run is worth starting (a local change settled
// for two seconds; the user-data sync asking for the settings kind; the user turning settings
// sync on), runs one engine run at a time, asks the user before an adopted history retention
// deletes entries, and carries out what adopted settings need (interface language, history
// pruning, the translation-target announcement). GUI thread.
class SettingsSyncCoordinator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The quiet time after the last write of a synchronised preference …
    static constexpr std::chrono::milliseconds kDebounce{2000};
    // … but never longer than this after the first write of a burst, so that a stream of writes
    // cannot put local changes off for ever.
    static constexpr std::chrono::milliseconds kMaxDebounce{10000};

    // The process's coordinator over the standard preferences; it also forwards the in-process
    // "ai.velor.darwin.settings.changed" to other processes.
    [[nodiscard]] static SettingsSyncCoordinator &shared();
    // QML's SettingsSyncCoordinator is shared() (owned by C++).
    [[nodiscard]] static SettingsSyncCoordinator *create(QQmlEngine *engine, QJSEngine *);

    // `defaults` is the standard preferences domain (tests pass their own).
    explicit SettingsSyncCoordinator(Preferences &defaults, QObject *parent = nullptr);
    ~SettingsSyncCoordinator() override;

    // --- what the coordinator uses of its neighbours (the application shell sets them) --------
    // The account record's limits the usage statistics store publishes; none without a record.
    void setEntitlementsProvider(std::function<std::optional<Entitlements>()> provider);
    // The local history store; without one nothing counts as older and nothing is pruned.
    void setHistoryStore(LocalHistoryStoring *store);
    // Whether Velor is the active application (the dialog is never shown in the background).
    // By default: a Velor window has the focus.
    void setApplicationActiveProvider(std::function<bool()> provider);
    // The account key of a session token (all tokens of one account give one key). By default:
    // SessionKeychain::accountKey.
    void setAccountKeyFunction(std::function<QString(const QString &token)> accountKey);
    // The interface languages this build has texts for. By default: L10n::availableLanguages().
    void setAvailableLanguagesProvider(std::function<QList<AppLanguage>()> provider);

    // Builds the engine over `backend` and starts watching the synchronised preferences. A second
    // call replaces the backend, the engine and the watch; a pending delayed run stays.
    void configure(std::shared_ptr<SettingsSyncBackend> backend);
    // Forgets the backend (its owner ends it): a run in flight finds no account and ends
    // interrupted, without reaching the backend again; no new run starts.
    void unconfigure();

    // Consent given, the user's switch on, and the server's "settingsSync" feature on.
    [[nodiscard]] bool canSync() const;
    // Whether the settings kind should join the next user-data sync round.
    [[nodiscard]] bool needsSync() const;
    // One sync now if possible: synced, failed (also when it had to wait behind a run in
    // progress, which then runs again with this reason), or skipped.
    QCoro::Task<UserDataSyncKindResult> sync(QString reason);
    // Restarts the quiet time after a local preference change.
    void scheduleLocalChangeSync();

    // The engine's hooks.
    QCoro::Task<std::optional<bool>> confirmAdopt(QString key, SettingValue value);
    void applyAdopted(const QString &key, const std::optional<QString> &apply, const SettingValue &value);

    // For diagnostics and tests.
    [[nodiscard]] std::shared_ptr<SettingsSyncEngine> engine() const { return m_engine; }
    [[nodiscard]] std::optional<QString> settledSignature() const { return m_settledSignature; }
    [[nodiscard]] bool lastRunFailed() const { return m_lastRunFailed; }
    [[nodiscard]] bool isAsking() const { return m_isAsking; }
    [[nodiscard]] bool hasPendingLocalChangeSync() const { return m_debounce.isActive(); }

Q_SIGNALS:
    // Show `request` as a modal dialog and answer it. Emitted only while Velor is active and a
    // receiver is connected; the request lives until it is answered.
    void historyRetentionConfirmationRequested(HistoryRetentionConfirmation *request);
    // A delayed run after local changes found something to do and started (tests, diagnostics).
    void localChangeSyncStarted();

private:
    QCoro::Task<> syncIfChanged(QString reason);
    // The engine's outcome, or none when no run took place.
    QCoro::Task<std::optional<SettingsSyncEngine::Outcome>> run(QString reason);
    [[nodiscard]] std::optional<QString> currentAccountKey() const;
    void debounceFired();

    Preferences &m_defaults;
    std::shared_ptr<SettingsSyncEngine> m_engine;
    std::shared_ptr<SettingsSyncBackend> m_backend;
    std::optional<QString> m_rerunReason;
    ScheduledCall m_debounce;
    std::optional<std::chrono::nanoseconds> m_burstStartedAt; // uptime of the first write of a burst
    std::optional<QString> m_settledSignature;
    bool m_lastRunFailed = false;
    bool m_isAsking = false;
    QMetaObject::Connection m_observation;

    std::function<std::optional<Entitlements>()> m_entitlements;
    LocalHistoryStoring *m_history = nullptr;
    std::function<bool()> m_isApplicationActive;
    std::function<QString(const QString &)> m_accountKey;
    std::function<QList<AppLanguage>()> m_availableLanguages;
};
