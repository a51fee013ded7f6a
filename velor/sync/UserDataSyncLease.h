#pragma once

#include "sync/UserDataKind.h"

#include <QString>

#include <functional>
#include <optional>

class Preferences;

// A cooperative lease per kind of user data, for two programs of the same user that would
// otherwise sync one kind at the same time. The table lives under "velor.userDataSync.leases" of a
// preferences domain both programs read: kind raw value → {"owner": "app" | "keyboard", "until":
// seconds since 1970}. An entry counts only while it ends after now and no more than `seconds`
// after now. Reading and writing back are two steps without a lock.
class UserDataSyncLease {
public:
    enum class Owner { app, keyboard };
    static inline const QString key = QStringLiteral("velor.userDataSync.leases");

    // `defaults` may be null (an inert lease: acquire() succeeds, nothing is stored); `now` gives
    // seconds since 1970.
    UserDataSyncLease(Preferences *defaults, Owner owner, double seconds, std::function<double()> now);

    [[nodiscard]] static QString rawValue(Owner owner);

    // Who holds the kind's lease now; none for no entry, an expired one or one too far ahead.
    [[nodiscard]] std::optional<Owner> currentHolder(UserDataKind kind) const;
    // False when another owner holds it; otherwise takes (or renews) it for `seconds` from now.
    bool acquire(UserDataKind kind);
    // Removes the kind's entry when it is this owner's, whatever its end.
    void release(UserDataKind kind);

private:
    Preferences *m_defaults;
    Owner m_owner;
    double m_seconds;
    std::function<double()> m_now;
};
