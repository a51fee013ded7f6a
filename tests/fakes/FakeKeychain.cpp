/*
 * Stores items in a hash keyed by service and account, and answers with status codes instead of
 * throwing. Each operation takes the mutex, checks the scripted failures, and only then looks at
 * the items, so a scripted status hides whether an item exists. The inspection methods skip those
 * failures, which lets a test see what is stored while calls are failing. The mutex is not
 * recursive, so no method may call another locking one while holding it.
 */
#include "fakes/FakeKeychain.h"

Keychain::ReadResult FakeKeychain::copyData(const KeychainQuery &query)
{
    std::lock_guard locker(m_lock);
    if (m_failure)
        return {*m_failure, {}};
    const auto it = m_items.constFind(keyOf(query));
    if (it == m_items.constEnd())
        return {KeychainStatus::itemNotFound, {}};
    return {KeychainStatus::success, it->data};
}

qint32 FakeKeychain::add(const KeychainQuery &query, const QByteArray &data, KeychainAccessibility accessibility)
{
    std::lock_guard locker(m_lock);
    // The general failure wins when both are set. Presence is what counts, so any scripted status
    // is returned as it is.
    if (const std::optional<qint32> failure = m_failure ? m_failure : m_writeFailure)
        return *failure;
    // An existing item is never overwritten here; changing it takes update().
    if (m_items.contains(keyOf(query)))
        return KeychainStatus::duplicateItem;
    m_items.insert(keyOf(query), {data, accessibility});
    ++m_writes;
    return KeychainStatus::success;
}

qint32 FakeKeychain::update(const KeychainQuery &query, const QByteArray &data)
{
    std::lock_guard locker(m_lock);
    if (const std::optional<qint32> failure = m_failure ? m_failure : m_writeFailure)
        return *failure;
    const auto it = m_items.find(keyOf(query));
    if (it == m_items.end())
        return KeychainStatus::itemNotFound;
    // Replaces the data only, so the accessibility given to add() stays.
    it->data = data;
    ++m_writes;
    return KeychainStatus::success;
}

qint32 FakeKeychain::remove(const KeychainQuery &query)
{
    std::lock_guard locker(m_lock);
    if (const std::optional<qint32> failure = m_failure ? m_failure : m_writeFailure)
        return *failure;
    // QHash::remove returns how many entries it took out, so 0 means there was no such item and no
    // write is counted.
    if (m_items.remove(keyOf(query)) == 0)
        return KeychainStatus::itemNotFound;
    ++m_writes;
    return KeychainStatus::success;
}

void FakeKeychain::failWith(std::optional<qint32> status)
{
    std::lock_guard locker(m_lock);
    // Stays in force for every later call until std::nullopt clears it.
    m_failure = status;
}

void FakeKeychain::failWritesWith(std::optional<qint32> status)
{
    std::lock_guard locker(m_lock);
    m_writeFailure = status;
}

std::optional<QByteArray> FakeKeychain::item(const KeychainQuery &query) const
{
    std::lock_guard locker(m_lock);
    const auto it = m_items.constFind(keyOf(query));
    if (it == m_items.constEnd())
        return std::nullopt;
    // Returns the bytes even while failWith() makes copyData() fail.
    return it->data;
}

std::optional<KeychainAccessibility> FakeKeychain::accessibility(const KeychainQuery &query) const
{
    std::lock_guard locker(m_lock);
    const auto it = m_items.constFind(keyOf(query));
    if (it == m_items.constEnd())
        return std::nullopt;
    return it->accessibility;
}

int FakeKeychain::itemCount() const
{
    std::lock_guard locker(m_lock);
    return int(m_items.size());
}

int FakeKeychain::writeCount() const
{
    std::lock_guard locker(m_lock);
    return m_writes;
}
