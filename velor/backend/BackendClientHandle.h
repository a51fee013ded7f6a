#pragma once

#include "backend/MacBackendClient.h"
#include "backend/MacBackendClienting.h"

// The application's backend client as the shell builds it and hands it to the services.
class MacBackendClientHandle final : public MacBackendClienting {
public:
    MacBackendClientHandle(BaseURLProvider baseURL, SessionTokenGetter token, const QNetworkAccessManager &session)
        : client(std::move(baseURL), std::move(token), session) {}
    [[nodiscard]] QUrl baseURL() const override { return client.baseURL(); }

    MacBackendClient client;
};
