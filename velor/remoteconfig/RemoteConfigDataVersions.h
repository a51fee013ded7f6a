#pragma once

#include <QString>

#include <functional>
#include <optional>

// What the configuration refresh needs of the networking core's data-version bookkeeping (the
// versions that backend responses announce in "X-Velor-Sync"). The launch installs the networking
// core's bookkeeping here before the backend client exists (RemoteConfigSyncVersions::install());
// tests install their own.
class RemoteConfigDataVersions {
public:
    // One announced change of a data domain on one server.
    struct Refresh {
        QString domain;
        QString version;
        QString host; // the server's host key ("host" or "host:port", lower case)
        std::optional<QString> previous; // the version applied before
        friend bool operator==(const Refresh &, const Refresh &) = default;
    };
    using Handler = std::function<void(const Refresh &)>;

    virtual ~RemoteConfigDataVersions() = default;

    // When a response last announced data versions (wall clock, ms since 1970); none at launch.
    // Each call takes the bookkeeping's lock for that one read or write.
    [[nodiscard]] virtual std::optional<qint64> lastHeaderMs() const = 0;
    virtual void setLastHeaderMs(qint64 ms) = 0;

    // Makes `handler` the receiver of announced changes, watching only the domain "config" and
    // keeping the bookkeeping in the standard preferences (storage tag "app"); replaces any
    // earlier registration. The handler may be called on any thread.
    virtual void registerConfigHandler(Handler handler) = 0;
    // The Refresh's version is already applied for its server and domain.
    [[nodiscard]] virtual bool isApplied(const Refresh &refresh) const = 0;
    // Ends a Refresh (clears its in-flight mark; with `success`, records its version as applied).
    virtual void complete(const Refresh &refresh, bool success) = 0;

    // The installed bookkeeping. Using it before anything is installed is a programming error
    // (the process stops with a message).
    [[nodiscard]] static RemoteConfigDataVersions &shared();
    // nullptr uninstalls.
    static void setShared(RemoteConfigDataVersions *bookkeeping);
};
