#pragma once

#include <QString>

#include <optional>

// The session a web sign-in page sent back.
struct WebAuthResult {
    QString sessionToken;
    double expiresAt = 0; // seconds since 1970
    std::optional<QString> email;
    std::optional<QString> phone; // the web sign-in never fills it

    friend bool operator==(const WebAuthResult &, const WebAuthResult &) = default;
};
