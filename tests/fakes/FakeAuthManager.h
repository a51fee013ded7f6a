#pragma once

#include "account/AuthManaging.h"

// A sign-in manager whose state the test sets; signed in by default.
class FakeAuthManager final : public AuthManaging {
public:
    AuthState state() const override { return current; }
    void restoreSession() override {}
    void applySignedOut() override { set(AuthState::loggedOut()); }
    void logout() override { set(AuthState::loggedOut()); }
    void reloadSession() override {}
    void set(AuthState state)
    {
        current = std::move(state);
        Q_EMIT stateChanged();
    }
    AuthState current = AuthState::loggedIn(QStringLiteral("test-token"));
};
