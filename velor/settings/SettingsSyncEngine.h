#pragma once

#include "settings/SettingDefinition.h"
#include "settings/SettingsLocalAdapter.h"
#include "settings/SettingsMutation.h"
#include "settings/SettingsPushResult.h"
#include "settings/SettingsServerList.h"
#include "settings/SettingsSyncLedgerStore.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Keeps this device's synchronised settings and the account's settings on the backend in
// agreement. Per setting it compares four values: the local value now, the local value read just
// before the fetch (the snapshot), the value both sides last agreed on (the ledger's base) and the
// server's value; then it adopts the server's value, pushes the local one, records the agreement
// or leaves the setting alone. A local change always wins over a server change of the same
// setting; the server wins when only it changed. No time stamp or revision decides anything.
//
// Everything runs on the GUI thread. A run waits only at the re-push, the fetch, confirmations and
// the push; after every wait it checks that the session still belongs to the run's account and
// that sync is still permitted, and re-reads local values, so changes made meanwhile are never
// overwritten.
class SettingsSyncEngine {
public:
    // The backend's two settings calls. They throw SettingsSyncTransportError for HTTP failures and
    // pass any other error (network, cancellation) through.
    struct Transport {
        std::function<QCoro::Task<SettingsServerList>()> fetch;
        std::function<QCoro::Task<SettingsPushResult>(SettingsMutation)> push;
    };

    // What the engine asks of its owner.
    struct Hooks {
        // Before adopting a value an adapter flagged: true adopts, false keeps (and pushes) the local
        // value, none postpones to a later run.
        std::function<QCoro::Task<std::optional<bool>>(QString key, SettingValue local, SettingValue incoming)> confirmAdopt;
        // After a value was adopted and written; `apply` is the definition's apply action.
        std::function<void(const QString &key, const std::optional<QString> &apply, const SettingValue &oldValue,
                           const SettingValue &newValue)>
            didAdopt;
        // Once per merge, after the ledger is saved (also with no keys).
        std::function<void(const QStringList &adopted)> didFinishMerging;
        // Every diagnostic line ("SETTINGS-SYNC: …").
        std::function<void(const QString &line)> log;
    };

    struct Outcome {
        enum class Kind {
            synced,      // completed: `adopted` in processing order, `pushed` the pushed mutation's keys
            failed,      // stopped on an error: `failure` is "pending: …", "fetch: …" or "push: …"
            busy,        // another run of this engine was in progress
            interrupted, // after a wait: no readable session, another account, or the permission changed
            notPermitted // sync is off, the permission changed before a request, or the server says off
        };
        Kind kind = Kind::busy;
        QStringList adopted;
        QStringList pushed;
        QString failure;

        [[nodiscard]] static Outcome synced(QStringList adopted, QStringList pushed) { return {Kind::synced, std::move(adopted), std::move(pushed), {}}; }
        [[nodiscard]] static Outcome failed(QString failure) { return {Kind::failed, {}, {}, std::move(failure)}; }
        [[nodiscard]] static Outcome busy() { return {Kind::busy, {}, {}, {}}; }
        [[nodiscard]] static Outcome interrupted() { return {Kind::interrupted, {}, {}, {}}; }
        [[nodiscard]] static Outcome notPermitted() { return {Kind::notPermitted, {}, {}, {}}; }
        friend bool operator==(const Outcome &, const Outcome &) = default;
    };

    // The sync permission: none means not permitted; a different number during a run means it was
    // revoked (and maybe granted again).
    using PermissionVersion = std::function<std::optional<qint64>()>;
    // The account key of the session now; none when the session cannot be read.
    using CurrentAccount = std::function<std::optional<QString>()>;

    // At most this many changes go into one mutation; the rest wait for a later run.
    static constexpr int kMaxChangesPerPush = 50;

    SettingsSyncEngine(QString platform, QList<SettingsLocalAdapter> adapters,
                       QHash<QString, SettingDefinition> definitions, SettingsSyncLedgerStore store,
                       Transport transport, PermissionVersion permissionVersion, Hooks hooks);

    // One sync for the account whose account key is `account`. `currentAccount` is asked after each
    // wait. The engine must outlive the run (hold it in a shared_ptr across the await).
    QCoro::Task<Outcome> run(QString account, CurrentAccount currentAccount);

    // A compact text that changes whenever a run could have something to do for local reasons;
    // none when there is nothing. Reads only.
    [[nodiscard]] std::optional<QString> fingerprint(const std::optional<QString> &account) const;

    [[nodiscard]] bool isRunning() const { return m_isRunning; }
    [[nodiscard]] const QString &platform() const { return m_platform; }
    [[nodiscard]] const QList<SettingsLocalAdapter> &adapters() const { return m_adapters; }
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // --- the per-setting decision, as a pure function --------------------------------------------
    enum class Decision {
        push,         // send the local value
        recordServer, // agree on the server's effective value
        recordLocal,  // agree on the local value
        nothing,      // leave the setting alone
        adopt         // take the incoming value
    };
    // The four sides of one setting as the merge sees them.
    struct Sides {
        SettingValue local;
        SettingValue snapshot;            // reference snapshot (the local value itself when unset)
        std::optional<SettingValue> base; // reference base (the local value itself when unset)
        bool hasServerItem = false;
        std::optional<SettingValue> incoming; // the server's value when accepted here, projected
        bool differsFromDefault = false;      // explicit and not the projected default
    };
    [[nodiscard]] static Decision reconcile(const Sides &sides);

    // A key list in a log line: ["a", "b"]; [] when empty.
    [[nodiscard]] static QString formatKeys(const QStringList &keys);
    // The text of a failure: a transport error's own form, else the error's description.
    [[nodiscard]] static QString describe(const std::exception_ptr &error);

private:
    struct Run;
    struct MergeResult {
        bool interrupted = false;
        QList<SettingsMutation::Change> changes;
        QStringList adopted;
    };
    QCoro::Task<MergeResult> merge(std::shared_ptr<Run> run, SettingsServerList list);
    QCoro::Task<Outcome> push(std::shared_ptr<Run> run, QList<SettingsMutation::Change> changes, QStringList adopted);
    void log(const QString &line) const;
    [[nodiscard]] std::optional<qint64> currentPermission() const;
    [[nodiscard]] bool isStillCurrent(const Run &state) const;

    QString m_platform;
    QList<SettingsLocalAdapter> m_adapters;
    QHash<QString, SettingDefinition> m_definitions;
    SettingsSyncLedgerStore m_store;
    Transport m_transport;
    PermissionVersion m_permissionVersion;
    Hooks m_hooks;
    bool m_isRunning = false;
};

[[nodiscard]] char *toString(const SettingsSyncEngine::Outcome &outcome);
[[nodiscard]] char *toString(SettingsSyncEngine::Decision decision);
