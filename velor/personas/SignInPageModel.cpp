#include "personas/MacSignInPageModel.h"

#include "account/MacAuthManaging.h"

QObject *MacSignInPageModel::authManager() const
{
    return m_auth.data();
}

void MacSignInPageModel::setAuthManager(QObject *manager)
{
    auto *auth = qobject_cast<MacAuthManaging *>(manager);
    if (auth == m_auth)
        return;
    if (m_auth)
        disconnect(m_auth, nullptr, this, nullptr);
    m_auth = auth;
    if (m_auth) {
        connect(m_auth, &MacAuthManaging::stateChanged, this, [this] {
            Q_EMIT signedInChanged();
            reloadIfAppeared();
        });
    }
    Q_EMIT authManagerChanged();
    Q_EMIT signedInChanged();
    reloadIfAppeared();
}

bool MacSignInPageModel::signedIn() const
{
    return m_auth && m_auth->isSignedIn();
}

void MacSignInPageModel::appear()
{
    m_appeared = true;
    load();
}

void MacSignInPageModel::reloadIfAppeared()
{
    if (m_appeared)
        load();
}
