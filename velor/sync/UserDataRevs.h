#pragma once

#include "sync/UserDataKind.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

// The server's revision of each kind of user data, as the account record reports them.
struct UserDataRevs {
    std::map<UserDataKind, qint64> values;

    // Posted on the default centre, without object, when the backend reported revisions; userInfo
    // {"revs": {kind raw value: revision}}.
    static inline const QString seenNotification = QStringLiteral("ai.velor.userDataSync.revsSeen");

    // The "dataRevs" object of a response body: each member that is an integral number (not a
    // Boolean) and names a kind, with a revision of 0 or more; the others are dropped. None when
    // the body is not a JSON object, or "dataRevs" is missing, null or not an object; an empty
    // object gives empty revisions.
    [[nodiscard]] static std::optional<UserDataRevs> decode(const QByteArray &body);
    // When decode() finds revisions (empty ones too), posts seenNotification with them, queued to
    // the GUI thread. Safe from any thread.
    static void postSeen(const QByteArray &body);

    friend bool operator==(const UserDataRevs &, const UserDataRevs &) = default;
};
