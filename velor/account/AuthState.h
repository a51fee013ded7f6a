#pragma once

#include <QString>

#include <optional>

// Signed in with a session token, or signed out. Two signed-in states are equal when their tokens
// belong to the same account (SessionKeychain::accountKey), so a token the backend rotated is no
// change of state; signed out equals only signed out.
class AuthState {
public:
    [[nodiscard]] static AuthState loggedOut() { return AuthState(); }
    [[nodiscard]] static AuthState loggedIn(QString sessionToken) { return AuthState(std::move(sessionToken)); }

    [[nodiscard]] bool isLoggedIn() const { return m_sessionToken.has_value(); }
    // The token of a signed-in state; none when signed out. A secret: never log it.
    [[nodiscard]] const std::optional<QString> &sessionToken() const { return m_sessionToken; }

    friend bool operator==(const AuthState &a, const AuthState &b);

private:
    AuthState() = default;
    explicit AuthState(QString sessionToken)
        : m_sessionToken(std::move(sessionToken))
    {
    }

    std::optional<QString> m_sessionToken;
};
