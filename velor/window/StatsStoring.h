#pragma once

#include "network/QuotaSnapshot.h"
#include "network/UserStats.h"
#include "remoteconfig/Entitlements.h"
#include "sync/UserDataRevs.h"
#include "window/RecordingLimit.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantMap>

#include <optional>

// Posted on the default centre (no object, no user info) after a change of the account or of its
// usage: the sign-in manager, the account page and the voice session post it; the account and usage
// views reload the account record.
inline const QString kVelorMacUsageDidChange = QStringLiteral("VelorMacUsageDidChange");

// The usage-statistics store (StatsStore) as the application shell and the main window follow
// it: the signed-in account's usage totals and record, of which the shell reads the account limits
// with their feature switches.
class StatsStoring : public QObject {
    Q_OBJECT
    // The usage totals for views: {totalDictateSeconds, totalCharsAllTime, secondsSavedAllTime,
    // averageCharsPerMinute, dictateCount}; empty without them.
    Q_PROPERTY(QVariantMap stats READ statsForView NOTIFY statsChanged)
    // The account record for views: {daily: {used, limit}, weekly: {…}, unlimited, displayName?};
    // empty without one.
    Q_PROPERTY(QVariantMap quota READ quotaForView NOTIFY quotaChanged)

public:
    using QObject::QObject;

    // The signed-in account's usage totals and account record; none until loaded. (Doubles that
    // only publish entitlements hold neither.)
    [[nodiscard]] virtual std::optional<UserStats> stats() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<QuotaSnapshot> quota() const { return std::nullopt; }
    // The two for views (the maps above) from stats() and quota().
    [[nodiscard]] virtual QVariantMap statsForView() const;
    [[nodiscard]] virtual QVariantMap quotaForView() const;
    // A server feature's state by its key ("announcements" …): on when the record says nothing.
    Q_INVOKABLE bool featureOn(const QString &key) const;

    // The account record's account limits: none when signed out, not loaded or without them.
    [[nodiscard]] virtual std::optional<Entitlements> entitlements() const = 0;
    // Refreshes the usage statistics (the launch does this when signed in).
    virtual QCoro::Task<> refresh() = 0;
    // Forgets the previous account's figures (a page shown while nobody is signed in).
    virtual void reset() {}
    // Refreshes the signed-in account's quota record, one request shared by concurrent callers:
    // true when a fresh record was stored. Never throws. (Doubles that hold a fixed record store
    // nothing.)
    virtual QCoro::Task<bool> refreshQuota() { co_return false; }
    // The user-data revisions the backend last reported for the signed-in account; none when
    // unknown.
    [[nodiscard]] virtual std::optional<UserDataRevs> latestUserDataRevs() const { return std::nullopt; }

    // A server feature's state under the current record (its default when there is none).
    [[nodiscard]] bool isFeatureOn(ServerFeature feature) const
    {
        return Entitlements::featureState(feature, entitlements()) == ServerFeatureState::on;
    }

    // The longest recording of a round from these limits and the cached limit of the signed-in
    // account (RecordingLimit::resolve).
    [[nodiscard]] RecordingLimit recordingLimit(bool askOrRefine) const
    {
        return recordingLimit(askOrRefine, signedInAccountKey());
    }
    // The same for an account key read before (signedInAccountKey()): from memory alone, for
    // callers that ask several times a second.
    [[nodiscard]] virtual RecordingLimit recordingLimit(bool askOrRefine, const std::optional<QString> &accountKey) const;
    // The account key of the stored session (a keychain read); none when signed out.
    [[nodiscard]] static std::optional<QString> signedInAccountKey();

Q_SIGNALS:
    // New usage totals were published (possibly equal to the previous ones).
    void statsChanged();
    // A new account record was published (possibly equal to the previous one).
    void quotaChanged();
};
