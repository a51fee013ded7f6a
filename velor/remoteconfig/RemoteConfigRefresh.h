#pragma once

#include "remoteconfig/RemoteConfig.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// What fetching the configuration needs of the backend client: the request itself and the two
// facts the answer is checked against when it arrives.
class RemoteConfigClient {
public:
    struct Answer {
        RemoteConfig config;            // the decoded body of a 200 answer
        std::optional<QString> hostKey; // host key of the URL that answered
        // Records the data version the answer's own "X-Velor-Sync" header gives for "config" as
        // applied; called only once the answer has been stored. May be empty.
        std::function<void()> recordApplied;
    };

    // The server has no configuration to give (HTTP 404): the client lives on its built-in one,
    // as it does without a server answer.
    class NotServed final : public std::runtime_error {
    public:
        NotServed() : std::runtime_error("HTTP 404, no configuration on the server") {}
    };

    virtual ~RemoteConfigClient() = default;

    // GET "config" below the current base URL, ignoring cached data, 10 s time-out, with
    // "X-Velor-Locale" set to `language` when there is one and no authorisation or device
    // headers. Throws on every failure: NotServed for a 404, otherwise transport, another status
    // than 200, a body that does not decode as RemoteConfig.
    [[nodiscard]] virtual QCoro::Task<Answer> requestConfig(std::optional<QString> language) = 0;
    // The UI language's code now ("zh-Hans", "zh-Hant", "en", "ja", "ko", "vi").
    [[nodiscard]] virtual std::optional<QString> currentLanguage() const = 0;
    // The host key of the client's base URL now (asked afresh, never kept).
    [[nodiscard]] virtual std::optional<QString> currentHostKey() const = 0;
};

// Every function below runs on the GUI thread (the hook's handler may be called on any thread and
// hands over to it).

// One configuration fetch: notes the UI language, requests, and keeps the answer only when the
// language is still the same and the answer came from the client's current server (both hosts
// absent count as the same). A kept answer gets `localizedLanguage` set to the noted language,
// is stored (RemoteConfig::storeCached), has its data version recorded, and is returned. Any
// failure returns nullptr; never throws. A failure is logged as a warning, except a server that
// has no configuration: that normal state is one info line in a run, later ones are debug lines.
[[nodiscard]] QCoro::Task<std::shared_ptr<const RemoteConfig>> fetchRemoteConfig(std::shared_ptr<RemoteConfigClient> client);

// The staleness check a voice action starts (without waiting for it). The run is forced when
// nothing usable is cached, or when no data versions were heard from the server for 300 s (a
// forced run notes now as the last time heard); an unforced run fetches only when no store
// happened in this run or the last one is 6 hours old. Nothing starts while a fetch runs.
// Never fails.
QCoro::Task<> refreshRemoteConfigIfStale(std::shared_ptr<RemoteConfigClient> client);

// Launch and every activation: fetches unless a fetch is running. Never fails.
QCoro::Task<> refreshRemoteConfigNow(std::shared_ptr<RemoteConfigClient> client);

// Registers the data-version hook for "config" (RemoteConfigDataVersions::shared()), holding the
// client weakly and replacing any earlier registration. For each announced change the handler
// returns at once and, on the GUI thread, fetches when the client still exists, the change is for
// the client's current server, its version is not applied yet and no fetch runs; it always ends
// the change unsuccessfully (the fetch records the applied version from its own answer).
void installRemoteConfigRefreshHook(std::shared_ptr<RemoteConfigClient> client);
