/*
 * Ties loading to three triggers: the page appearing, a replaced manager or store, and the
 * manager's state signal. Before appear() these only update pointers and emit signals; afterwards
 * each of them ends in load(), which does nothing until both pointers are set, so the setters may
 * run in any order.
 */
#include "personas/MacSoulsPageModel.h"

#include "account/MacAuthManaging.h"
#include "core/Async.h"
#include "personas/MacSoulsStoring.h"

MacSoulsPageModel::MacSoulsPageModel(QObject *parent) : QObject(parent) {}

QObject *MacSoulsPageModel::authManager() const
{
    return m_auth.data();
}

void MacSoulsPageModel::setAuthManager(QObject *manager)
{
    auto *auth = qobject_cast<MacAuthManaging *>(manager);
    if (auth == m_auth)
        return;
    // A replaced manager may live on, and its state signal would otherwise still start loads here.
    if (m_auth)
        disconnect(m_auth, nullptr, this, nullptr);
    m_auth = auth;
    if (m_auth) {
        connect(m_auth, &MacAuthManaging::stateChanged, this, [this] {
            Q_EMIT signedInChanged();
            if (m_appeared)
                load();
        });
    }
    Q_EMIT authManagerChanged();
    Q_EMIT signedInChanged();
    if (m_appeared)
        load();
}

QObject *MacSoulsPageModel::soulsStore() const
{
    return m_store.data();
}

void MacSoulsPageModel::setSoulsStore(QObject *store)
{
    auto *souls = qobject_cast<MacSoulsStoring *>(store);
    if (souls == m_store)
        return;
    m_store = souls;
    Q_EMIT soulsStoreChanged();
    if (m_appeared)
        load();
}

bool MacSoulsPageModel::signedIn() const
{
    return m_auth && m_auth->isSignedIn();
}

void MacSoulsPageModel::appear()
{
    // Set first and never cleared, so later changes reload the page too.
    m_appeared = true;
    load();
}

void MacSoulsPageModel::load()
{
    if (!m_store || !m_auth)
        return;
    if (signedIn())
        Async::spawn(m_store->refresh(), "refreshSouls");
    else
        m_store->resetSignedOut();
}
