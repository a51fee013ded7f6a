/*
 * Keeps the published personas, their preferences cache and the backend in step. An operation
 * notes the account, publishes its start, awaits the server, and goes on only if the store still
 * exists and the same account is signed in. Choosing and deleting take effect before the server
 * answers and are undone on refusal, while creating and updating wait for its answer. Failures end
 * as text in m_errorMessage, and changed() tells the views to read everything again.
 */
#include "personas/SoulsStore.h"

#include "app/L10n.h"
#include "backend/BackendClient.h"
#include "core/Async.h"
#include "network/SessionKeychain.h"
#include "personas/SoulStore.h"
#include "personas/SoulsAlignment.h"

#include "platform/preferences/Preferences.h"

#include <QPointer>

#include <algorithm>

namespace {

QString failureText(const QString &key, const QString &description)
{
    return L10n::format(key, {description});
}

// What a request ended with: none when it went through, else its error's description.
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<> request)
{
    // co_await rethrows the request's exception; turning it into a value here lets the callers
    // handle refusal without a try block.
    try {
        co_await std::move(request);
    } catch (...) {
        co_return describeError(std::current_exception());
    }
    co_return std::nullopt;
}

} // namespace

SoulsStore::SoulsStore(std::shared_ptr<BackendClient> backend, Preferences &suite, QObject *parent)
    : SoulsStoring(parent), m_backend(std::move(backend)), m_suite(suite), m_local(suite)
{
    loadCached();
}

SoulsStore::~SoulsStore() = default;

std::optional<QString> SoulsStore::currentAccount() const
{
    // A token that cannot be read counts as nobody signed in, so two signed-out moments compare
    // equal in the account checks.
    try {
        return SessionKeychain::accountKey(m_backend->sessionToken());
    } catch (...) {
        return std::nullopt;
    }
}

::Soul SoulsStore::activeSoul() const
{
    // With no active id the default id is looked up in the lists first, so a listed persona with
    // that id wins over the built-in one. An id found in neither list also ends at the built-in
    // one.
    const QString id = m_activeId.value_or(SoulPresets::kDefaultSoulId);
    for (const QList<::Soul> *list : {&m_systemSouls, &m_customSouls}) {
        for (const ::Soul &soul : *list) {
            if (soul.id == id)
                return soul;
        }
    }
    return SoulPresets::defaultSoul();
}

QSet<QString> SoulsStore::validSoulIds() const
{
    QSet<QString> ids;
    for (const ::Soul &soul : everySoul())
        ids.insert(soul.id);
    return ids;
}

QList<SoulsStoring::Soul> SoulsStore::allSouls() const
{
    // Marks the default persona when no id is set. An id that is in neither list marks no entry,
    // though activeSoul still returns the default.
    const QString active = m_activeId.value_or(SoulPresets::kDefaultSoulId);
    QList<Soul> souls;
    for (const ::Soul &soul : everySoul())
        souls.append({soul.id, soul.displayName, soul.id == active});
    return souls;
}

void SoulsStore::loadCached()
{
    m_systemSouls = SoulStore::systemSouls(&m_suite);
    m_customSouls = SoulStore::customSouls(&m_suite);
    m_activeId = m_suite.stringValue(SoulStore::kActiveSoulIdKey);
    Q_EMIT changed();
}

void SoulsStore::resetSignedOut()
{
    // Only memory is reset; the stored personas are removed by clearStoredSouls. m_refreshes
    // stays, because a running refresh takes itself off the count.
    m_systemSouls = SoulStore::systemSouls(&m_suite);
    m_customSouls.clear();
    m_activeId.reset();
    m_errorMessage.reset();
    m_savingId.reset();
    Q_EMIT changed();
}

void SoulsStore::clearStoredSouls(Preferences &defaults)
{
    SoulStore::clear(&defaults);
}

void SoulsStore::saveCustomSouls()
{
    SoulStore::saveCustomSouls(m_customSouls, &m_suite);
}

void SoulsStore::releaseSaving(const QString &id)
{
    // A later operation may have put its own id here, and that marker must stay.
    if (m_savingId == id) {
        m_savingId.reset();
        Q_EMIT changed();
    }
}

QCoro::Task<> SoulsStore::refresh()
{
    const std::optional<QString> account = currentAccount();
    // A count, not a flag: two overlapping refreshes make it 2, and loading ends only when both
    // have come off.
    ++m_refreshes;
    m_errorMessage.reset();
    Q_EMIT changed();
    const QPointer<SoulsStore> self(this);
    const SoulsAlignment::Outcome outcome = co_await SoulsAlignment::align(*m_backend, m_suite, m_local);
    // The store may be destroyed while this is suspended, so the guard is tested before any member
    // is touched.
    if (!self)
        co_return;
    // Comes before the account test so that the count also falls when the account has changed;
    // otherwise isLoading would stay true.
    --m_refreshes;
    using Result = SoulsAlignment::Outcome::Result;
    // With nobody signed in from start to end the accounts still match, so a signedOut outcome
    // shows its text over the cache.
    if (outcome.result != Result::accountChanged && currentAccount() == account) {
        if (outcome.result != Result::aligned)
            m_errorMessage = failureText(QStringLiteral("云端同步失败，暂用本地缓存：{0}"), outcome.errorMessage);
        // Runs after a failure too, as earlier steps of the alignment may have stored new lists.
        loadCached();
    }
    Q_EMIT changed();
}

// The persona is taken by value so that the coroutine owns it across the suspension.
QCoro::Task<> SoulsStore::setActive(::Soul soul)
{
    const std::optional<QString> account = currentAccount();
    const QPointer<SoulsStore> self(this);
    m_errorMessage.reset();
    const std::optional<QString> previous = m_activeId;
    m_activeId = soul.id;
    m_savingId = soul.id;
    SoulStore::saveActiveId(soul.id, &m_suite);
    Q_EMIT changed();

    const std::optional<QString> failure = co_await failureOf(m_backend->setActiveSoul(soul.id));
    if (!self || outlived(account, soul.id))
        co_return;
    if (!failure) {
        // The agreed base moves only once the server has taken the id; a refused choice must not
        // count as agreed.
        SoulStore::setActiveSyncBase(soul.id, &m_suite);
    } else {
        // Undoes only its own choice. With A active, B chosen and then C before B is refused,
        // m_activeId is C and stays, in memory and in the preferences.
        if (m_activeId == soul.id) {
            m_activeId = previous;
            SoulStore::saveActiveId(previous, &m_suite);
        }
        m_errorMessage = failureText(QStringLiteral("保存当前灵魂失败：{0}"), *failure);
    }
    m_savingId.reset();
    Q_EMIT changed();
}

QCoro::Task<bool> SoulsStore::create(::Soul soul)
{
    return saveCustom(std::move(soul), false);
}

QCoro::Task<bool> SoulsStore::update(::Soul soul)
{
    return saveCustom(std::move(soul), true);
}

QCoro::Task<bool> SoulsStore::saveCustom(::Soul soul, bool existing)
{
    const std::optional<QString> account = currentAccount();
    const QPointer<SoulsStore> self(this);
    m_savingId = soul.id;
    m_errorMessage.reset();
    Q_EMIT changed();
    const std::optional<QString> failure = co_await failureOf(existing ? m_backend->updateSoul(soul) : m_backend->createSoul(soul));
    // After an account change the result is false even if the server took the persona, and neither
    // the list nor the cache is touched.
    if (!self || outlived(account, soul.id))
        co_return false;
    if (failure) {
        m_errorMessage = failureText(existing ? QStringLiteral("更新灵魂失败：{0}") : QStringLiteral("添加灵魂失败：{0}"), *failure);
    } else {
        if (!existing) {
            m_customSouls.append(soul);
        } else {
            // Deleted meanwhile: the server took the change, and there is nothing to replace here.
            const auto found = std::find_if(m_customSouls.begin(), m_customSouls.end(), [&](const ::Soul &kept) { return kept.id == soul.id; });
            if (found != m_customSouls.end())
                *found = soul;
        }
        saveCustomSouls();
    }
    m_savingId.reset();
    Q_EMIT changed();
    co_return !failure;
}

QCoro::Task<> SoulsStore::deleteSoul(::Soul soul)
{
    const std::optional<QString> account = currentAccount();
    const QPointer<SoulsStore> self(this);
    m_savingId = soul.id;
    m_errorMessage.reset();
    const QList<::Soul> before = m_customSouls;
    m_customSouls.removeIf([&](const ::Soul &kept) { return kept.id == soul.id; });
    saveCustomSouls();
    // Noted before the id is cleared, since the code after the request must know whether this
    // deletion cleared it.
    const bool clearedActive = m_activeId == soul.id;
    if (clearedActive) {
        m_activeId.reset();
        SoulStore::saveActiveId(std::nullopt, &m_suite);
    }
    Q_EMIT changed();

    const std::optional<QString> failure = co_await failureOf(m_backend->deleteSoul(soul.id));
    if (!self || outlived(account, soul.id))
        co_return;
    if (failure) {
        // The persona comes back; the active id it had stays cleared.
        m_customSouls = before;
        saveCustomSouls();
        m_errorMessage = failureText(QStringLiteral("删除灵魂失败：{0}"), *failure);
    } else if (clearedActive && !m_activeId) {
        // The server hears that no persona is active only when this deletion cleared the active
        // one and no choice came since: another device's choice on the server stays otherwise.
        const bool cleared = !(co_await failureOf(m_backend->setActiveSoul(std::nullopt)));
        // The second request suspends again, so both checks are needed again before anything is
        // written.
        if (!self || outlived(account, soul.id))
            co_return;
        // If the server did not take the cleared choice, the old base stays and no error text is
        // set.
        if (cleared)
            SoulStore::setActiveSyncBase(std::nullopt, &m_suite);
    }
    m_savingId.reset();
    Q_EMIT changed();
}

bool SoulsStore::outlived(const std::optional<QString> &account, const QString &id)
{
    // A member function, so callers test their QPointer first.
    if (currentAccount() == account)
        return false;
    releaseSaving(id);
    return true;
}

void SoulsStore::startDelete(const QString &id)
{
    for (const ::Soul &soul : m_customSouls) {
        if (soul.id == id) {
            // deleteSoul gets its own copy and removes this element from the list being looped
            // over, so the loop must end here. An id that is not a custom persona's does nothing.
            Async::spawn(deleteSoul(soul), "deleteSoul");
            return;
        }
    }
}
