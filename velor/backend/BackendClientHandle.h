#pragma once

#include "backend/BackendClient.h"
#include "backend/BackendClienting.h"

// The application's backend client as the shell builds it and hands it to the services.
class BackendClientHandle final : public BackendClienting {
public:
    BackendClientHandle(BaseURLProvider baseURL, SessionTokenGetter token, const QNetworkAccessManager &session)
        : client(std::move(baseURL), std::move(token), session) {}
    [[nodiscard]] QUrl baseURL() const override { return client.baseURL(); }

    BackendClient client;
};
