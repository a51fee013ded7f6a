#pragma once

#include "backend/MacBackendClienting.h"

// Stands in for MacBackendClient until the backend client is built: keeps its providers only.
class StandInBackendClient final : public MacBackendClienting {
public:
    StandInBackendClient(BaseURLProvider baseURL, SessionTokenGetter token)
        : m_baseURL(std::move(baseURL)), m_token(std::move(token)) {}
    [[nodiscard]] QUrl baseURL() const override { return m_baseURL ? m_baseURL() : QUrl(); }

private:
    BaseURLProvider m_baseURL;
    SessionTokenGetter m_token;
};
