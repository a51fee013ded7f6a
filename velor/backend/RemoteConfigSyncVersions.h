#pragma once

#include "remoteconfig/RemoteConfigDataVersions.h"

// The configuration refresh's view of the data-version bookkeeping, over SyncVersions: the time
// of the last announcement, the "config" handler (bookkeeping in the standard preferences, storage
// tag "app") and the applied checks, one to one.
class RemoteConfigSyncVersions final : public RemoteConfigDataVersions {
public:
    [[nodiscard]] std::optional<qint64> lastHeaderMs() const override;
    void setLastHeaderMs(qint64 ms) override;
    void registerConfigHandler(Handler handler) override;
    [[nodiscard]] bool isApplied(const Refresh &refresh) const override;
    void complete(const Refresh &refresh, bool success) override;

    // Installs the process-wide instance as RemoteConfigDataVersions::shared(). The launch calls it
    // when it makes the backend client, before any request and before the configuration refresh
    // registers its handler; calling it again changes nothing.
    static void install();
};
