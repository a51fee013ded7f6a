/*
 * Holds the manager in a QPointer, so a deleted one reads as signed out, and leads its state
 * signal and its replacement to the subclass's load(), held back until appear() has run.
 */
#include "personas/SignInPageModel.h"

#include "account/AuthManaging.h"

QObject *SignInPageModel::authManager() const
{
    return m_auth.data();
}

void SignInPageModel::setAuthManager(QObject *manager)
{
    auto *auth = qobject_cast<AuthManaging *>(manager);
    if (auth == m_auth)
        return;
    // Otherwise a replaced manager that lives on would keep starting loads.
    if (m_auth)
        disconnect(m_auth, nullptr, this, nullptr);
    m_auth = auth;
    if (m_auth) {
        connect(m_auth, &AuthManaging::stateChanged, this, [this] {
            Q_EMIT signedInChanged();
            reloadIfAppeared();
        });
    }
    Q_EMIT authManagerChanged();
    Q_EMIT signedInChanged();
    reloadIfAppeared();
}

bool SignInPageModel::signedIn() const
{
    return m_auth && m_auth->isSignedIn();
}

void SignInPageModel::appear()
{
    m_appeared = true;
    load();
}

void SignInPageModel::reloadIfAppeared()
{
    if (m_appeared)
        load();
}
