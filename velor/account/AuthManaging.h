#pragma once

#include "account/AuthState.h"

#include <QObject>

// What the application shell asks of the sign-in manager (AuthManager implements it).
class AuthManaging : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual AuthState state() const = 0;
    [[nodiscard]] bool isSignedIn() const { return state().isLoggedIn(); }

    // Restores the stored session at launch: signed in with a valid one, signed out (with the
    // per-account data cleared) without. Throws when the stored session cannot be read; the
    // application then applies the signed-out state.
    virtual void restoreSession() = 0;
    // Puts the manager into the signed-out state without touching the server.
    virtual void applySignedOut() = 0;
    virtual void logout() = 0;
    // Reads the stored session again (the voice session says it needs a signed-in user); throws
    // when it cannot be read.
    virtual void reloadSession() = 0;

Q_SIGNALS:
    // The state changed by its equality: a rotated token of the same account is no change.
    void stateChanged();
};
