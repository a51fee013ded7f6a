/*
 * Chooses between a background refresh and the signed-out reset of the personas store, by the
 * page's sign-in state.
 */
#include "personas/SoulsPageModel.h"

#include "account/AuthManaging.h"
#include "core/Async.h"
#include "personas/SoulsStoring.h"

SoulsPageModel::SoulsPageModel(QObject *parent) : SignInPageModel(parent) {}

QObject *SoulsPageModel::soulsStore() const
{
    return m_store.data();
}

void SoulsPageModel::setSoulsStore(QObject *store)
{
    // A null or unrelated object casts to null, which detaches the current store and makes load do
    // nothing.
    auto *souls = qobject_cast<SoulsStoring *>(store);
    if (souls == m_store)
        return;
    m_store = souls;
    Q_EMIT soulsStoreChanged();
    reloadIfAppeared();
}

void SoulsPageModel::load()
{
    if (!m_store || !auth())
        return;
    if (signedIn())
        Async::spawn(m_store->refresh(), "refreshSouls");
    else
        m_store->resetSignedOut();
}
