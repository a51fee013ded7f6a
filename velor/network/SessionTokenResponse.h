#pragma once

#include "core/Json.h"

#include <QString>

#include <optional>

// The session that a code verification or a ticket exchange answers with.
struct SessionTokenResponse {
    QString sessionToken;
    double expiresAt = 0; // seconds since 1970
    std::optional<QString> email;
    std::optional<QString> phone;

    // Strict: "sessionToken" string and "expiresAt" number required; "email", "phone" optional
    // strings. Throws Json::DecodingError.
    [[nodiscard]] static SessionTokenResponse decode(const Json::Value &json);

    friend bool operator==(const SessionTokenResponse &, const SessionTokenResponse &) = default;
};
