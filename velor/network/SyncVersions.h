#pragma once

#include "network/HTTPResponse.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

class Preferences;

// Data-version bookkeeping. Backend responses announce, in "X-Velor-Sync", the current version of
// the server's data domains ("config", "me", "dict"). For each server (host key) the client keeps
// what it applied, what was announced but not yet applied (pending) and when it last tried to
// catch up (attempts); for a change in a watched domain it hands the registered handler one
// Refresh, at most one per server and domain while it is in flight and none within 60 s of the
// previous attempt.
//
// Header form: "domain=version" pairs separated by "," (";" and spaces tolerated), e.g.
// "config=42, me=7;dict=a1b2". A version is a non-empty token; unknown domains are ignored.
// Stored (in the registered storage, else the shared group suite):
//   "velor.sync.applied"          {host key: {domain: version}}
//   "velor.sync.pending"          {host key: {domain: version}}
//   "velor.sync.attempts.<tag>"   {"<host key>|<domain>": seconds since 1970}
//
// All state is guarded by one recursive lock; the handler is called after it is released, so a
// handler may come back into SyncVersions.
class SyncVersions {
public:
    // The domains the server announces; also the default set of watched domains.
    static inline const QStringList scopes = {QStringLiteral("config"), QStringLiteral("me"), QStringLiteral("dict")};

    enum class StorageTag { app, keyboard };

    // One announced change to catch up with.
    struct Refresh {
        QString domain;
        QString version;
        QString host; // host key, see hostKey()
        std::optional<QString> previous; // the version applied before
        friend bool operator==(const Refresh &, const Refresh &) = default;
    };
    using Handler = std::function<void(const Refresh &)>;

    // The lock guarding every piece of state below. Recursive: registration and bookkeeping nest.
    [[nodiscard]] static std::recursive_mutex &lock();

    // When a response last announced at least one data version (absent at launch). Each takes the
    // lock; callers may hold it around several calls.
    [[nodiscard]] static std::optional<QDateTime> lastHeaderDate();
    static void setLastHeaderDate(std::optional<QDateTime> date);

    // Replaces the registration as a whole. While `storage` or `handler` is unset no Refresh is
    // handed out and the bookkeeping lives in the shared group suite.
    static void setRegistration(Preferences *storage, StorageTag tag, QSet<QString> watched, Handler handler);
    // Back to the state at launch: no registration, no header date, nothing in flight.
    static void reset();

    // After each backend response (right after SessionKeychain::handleResponse): records the
    // versions announced for the response's server and calls the handler once per Refresh, on
    // the calling thread, after the lock is released. Never fails.
    static void ingest(const std::optional<HTTPResponse> &response, const QDateTime &receivedAt);
    // The Refresh's version is the one applied for its server and domain.
    [[nodiscard]] static bool isApplied(const Refresh &refresh);
    // Ends a Refresh: clears its in-flight mark; with `success` records its version as applied;
    // then, when the applied version is the Refresh's, clears the pending entry.
    static void complete(const Refresh &refresh, bool success);
    // Records as applied the version that the response's own header gives for `scope`, and clears
    // the matching pending entry. False (and nothing done) without an HTTP response, a host or such
    // a version.
    static bool recordApplied(const std::optional<HTTPResponse> &response, const QString &scope);

    // The per-server key of a URL: the lower-cased host, plus ":" and the port when the URL names
    // one; none for no URL or an empty host.
    [[nodiscard]] static std::optional<QString> hostKey(const std::optional<QUrl> &url);
    // The known domains' versions named by a header value.
    [[nodiscard]] static std::map<QString, QString> parseHeader(const QString &value);
};
