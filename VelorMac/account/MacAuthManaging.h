#pragma once

#include <QCoroTask>
#include <QObject>

enum class MacAuthState { loggedOut, loggedIn };

// What the application shell asks of the sign-in manager (MacAuthManager implements it).
class MacAuthManaging : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    [[nodiscard]] virtual MacAuthState state() const = 0;
    [[nodiscard]] bool isSignedIn() const { return state() == MacAuthState::loggedIn; }

    // Restores the stored session at launch; throws when there is none or it cannot be read.
    virtual QCoro::Task<> restoreSession() = 0;
    // Puts the manager into the signed-out state without touching the server.
    virtual void applySignedOut() = 0;
    virtual void logout() = 0;
    // Reads the session again (the server said the token was no longer valid); may throw.
    virtual QCoro::Task<> reloadSession() = 0;

Q_SIGNALS:
    void stateChanged();
};
