/*
 * Holds the last fetched invites together with a loading flag and an error text, and signals each
 * when it changes. load() fetches through the backend, and startLoad() runs it detached.
 */
#include "account/InviteStore.h"

#include "backend/BackendClient.h"
#include "core/Async.h"
#include "core/VelorError.h"

#include <QPointer>

InviteStore::InviteStore(std::shared_ptr<BackendClient> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend))
{
}

InviteStore::~InviteStore() = default;

QVariantList InviteStore::codesForView() const
{
    QVariantList codes;
    if (!m_snapshot)
        return codes;
    for (const InviteCode &code : m_snapshot->codes)
        codes << QVariantMap{{QStringLiteral("code"), code.code}, {QStringLiteral("status"), code.status}};
    return codes;
}

QCoro::Task<> InviteStore::load()
{
    const QPointer<InviteStore> self(this);
    setLoading(true);
    setErrorMessage(std::nullopt);
    std::optional<QString> failure;
    try {
        // The result goes into a local first, since the store may be destroyed during the wait and
        // its members may be touched only after the check.
        InviteSnapshot fetched = co_await m_backend->fetchInvites();
        if (!self)
            co_return;
        m_snapshot = std::move(fetched);
        // The snapshot is announced before loading ends, so a view that reacts to the end of
        // loading already finds the new codes.
        Q_EMIT snapshotChanged();
        setLoading(false);
        co_return;
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    // A failed load leaves the earlier snapshot in place, so the old codes and the error can be
    // present together.
    setErrorMessage(failure);
    setLoading(false);
}

void InviteStore::startLoad() { Async::spawn(load(), "loadInvites"); }

void InviteStore::clearInvites()
{
    if (m_snapshot) {
        m_snapshot.reset();
        Q_EMIT snapshotChanged();
    }
    setErrorMessage(std::nullopt);
}

void InviteStore::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void InviteStore::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}
