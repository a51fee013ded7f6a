#include "personas/MacSoulsPageModel.h"

#include "account/MacAuthManaging.h"
#include "core/Async.h"
#include "personas/MacSoulsStoring.h"

MacSoulsPageModel::MacSoulsPageModel(QObject *parent) : MacSignInPageModel(parent) {}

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
    reloadIfAppeared();
}

void MacSoulsPageModel::load()
{
    if (!m_store || !auth())
        return;
    if (signedIn())
        Async::spawn(m_store->refresh(), "refreshSouls");
    else
        m_store->resetSignedOut();
}
