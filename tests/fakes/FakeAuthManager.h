#pragma once

#include "account/MacAuthManaging.h"

// A sign-in manager whose state the test sets; signed in by default.
class FakeAuthManager final : public MacAuthManaging {
public:
    MacAuthState state() const override { return current; }
    void restoreSession() override {}
    void applySignedOut() override { set(MacAuthState::loggedOut()); }
    void logout() override { set(MacAuthState::loggedOut()); }
    void reloadSession() override {}
    void set(MacAuthState state)
    {
        current = std::move(state);
        Q_EMIT stateChanged();
    }
    MacAuthState current = MacAuthState::loggedIn(QStringLiteral("test-token"));
};
