#pragma once

#include <QObject>
#include <QPointer>

class AuthManaging;

// The part of a main-window page's model that follows the sign-in state: once the page appeared,
// load() runs, and again on every change of the sign-in state (a token rotated for the same
// account is no change) and when the manager is replaced. GUI thread.
class SignInPageModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *authManager READ authManager WRITE setAuthManager NOTIFY authManagerChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)

public:
    using QObject::QObject;

    [[nodiscard]] QObject *authManager() const;
    void setAuthManager(QObject *manager);
    [[nodiscard]] bool signedIn() const;

    // The page is on screen: loads, and follows the sign-in state from now on.
    Q_INVOKABLE void appear();

Q_SIGNALS:
    void authManagerChanged();
    void signedInChanged();

protected:
    [[nodiscard]] AuthManaging *auth() const { return m_auth.data(); }
    // Loads again when the page has appeared (a store was replaced).
    void reloadIfAppeared();
    // What the page does for the current sign-in state.
    virtual void load() = 0;

private:
    QPointer<AuthManaging> m_auth;
    bool m_appeared = false;
};
