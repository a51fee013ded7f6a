#pragma once

#include "remoteconfig/RemoteConfigRefresh.h"

#include <QPointer>

class BackendClient;

// GET config for the configuration refresh (RemoteConfigRefresh.h) through a backend client:
// unauthenticated, "X-Velor-Locale" = the language asked for, past every cache, 10 s. The answer
// counts only with status 200 and a body that reads as RemoteConfig; it comes with the host key
// of the URL that answered and the recording of its "config" data version. Holds the client
// weakly: once the client is gone, requests fail and there is no current host.
class BackendConfigClient final : public RemoteConfigClient {
public:
    explicit BackendConfigClient(BackendClient *client);

    [[nodiscard]] QCoro::Task<Answer> requestConfig(std::optional<QString> language) override;
    // The interface language's code now.
    [[nodiscard]] std::optional<QString> currentLanguage() const override;
    [[nodiscard]] std::optional<QString> currentHostKey() const override;

private:
    QPointer<BackendClient> m_client;
};
