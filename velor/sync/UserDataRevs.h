#pragma once

#include "sync/UserDataKind.h"

#include <QByteArray>
#include <QString>

class Preferences;
struct Notification;

#include <map>
#include <optional>

// The server's revision of each kind of user data, as the account record reports them.
struct UserDataRevs {
    std::map<UserDataKind, qint64> values;

    // Posted on the default centre, without object, when the backend reported revisions; userInfo
    // {"revs": {kind raw value: revision}}.
    static inline const QString seenNotification = QStringLiteral("ai.velor.userDataSync.revsSeen");
    // Posted on the default centre, without object, when a sync refreshed one kind's local copy;
    // userInfo {"kind": kind raw value}.
    static inline const QString didRefreshNotification = QStringLiteral("ai.velor.userDataSync.didRefresh");

    // The revisions handled per account: `account` is the account scope (shortSHA256Hex of the
    // account key), `handled` maps a kind's raw value to its revision.
    struct Ledger {
        std::optional<QString> account;
        std::map<QString, qint64> handled;
        friend bool operator==(const Ledger &, const Ledger &) = default;
    };

    // The ledger under "velor.userDataSync.ledger", as data holding one JSON object {"account"
    // (left out when absent), "handled"}. Without preferences it is inert: loading gives the empty
    // ledger, saving does nothing.
    struct Store {
        static inline const QString key = QStringLiteral("velor.userDataSync.ledger");
        Preferences *defaults = nullptr;
        // The stored ledger; the empty one when missing or unreadable ("handled" is required).
        [[nodiscard]] Ledger load() const;
        void save(const Ledger &ledger) const;
    };

    // The "dataRevs" object of a response body: each member that is an integral number (not a
    // Boolean) and names a kind, with a revision of 0 or more; the others are dropped. None when
    // the body is not a JSON object, or "dataRevs" is missing, null or not an object; an empty
    // object gives empty revisions.
    [[nodiscard]] static std::optional<UserDataRevs> decode(const QByteArray &body);
    // When decode() finds revisions (empty ones too), posts seenNotification with them, queued to
    // the GUI thread. Safe from any thread.
    static void postSeen(const QByteArray &body);
    // The revisions a seenNotification carries: its "revs" must be a map whose every value is an
    // integer (anything else makes the whole notification unreadable: none); names that are no
    // kind and negative revisions are dropped.
    [[nodiscard]] static std::optional<UserDataRevs> fromSeenNotification(const Notification &notification);
    // Posts didRefreshNotification for `kind` at once, on the calling thread.
    static void postDidRefresh(UserDataKind kind);

    friend bool operator==(const UserDataRevs &, const UserDataRevs &) = default;
};
