/*
 * Runs each request as a coroutine: edits and deletions change the list first and ask the backend
 * second, while a creation waits for the answer. Failures become text inside the catch block and
 * are handled after it, because C++ allows no co_await in a handler. The store can be destroyed
 * while a request is suspended, so each coroutine holds a QPointer to it and checks that before
 * touching a member again. The loading and saving flags mark running work, and reloadIfIdle()
 * gives way to both.
 */
#include "personas/MemoriesStore.h"

#include "backend/BackendClient.h"
#include "core/Text.h"
#include "core/VelorError.h"

#include <QPointer>

MemoriesStore::MemoriesStore(std::shared_ptr<BackendClient> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend))
{
}

MemoriesStore::~MemoriesStore() = default;

void MemoriesStore::clear()
{
    setMemories({});
    setErrorMessage(std::nullopt);
}

QCoro::Task<> MemoriesStore::reload()
{
    const QPointer<MemoriesStore> self(this);
    setLoading(true);
    setErrorMessage(std::nullopt);
    std::optional<QList<UserMemory>> fetched;
    std::optional<QString> failure;
    try {
        fetched = co_await m_backend->fetchMemories();
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    if (fetched)
        setMemories(std::move(*fetched));
    else
        setErrorMessage(failure);
    setLoading(false);
}

QCoro::Task<bool> MemoriesStore::reloadIfIdle()
{
    if (m_isLoading || m_isSaving)
        co_return false;
    const QPointer<MemoriesStore> self(this);
    // QList shares its data until one side changes, so this copy costs little; it serves to notice
    // a change made during the request.
    const QList<UserMemory> snapshot = m_memories;
    QList<UserMemory> fetched;
    try {
        fetched = co_await m_backend->fetchMemories();
    } catch (...) {
        co_return false;
    }
    // The flags alone would miss a change that began and ended during the request: a deletion
    // finished meanwhile leaves both false, yet the list differs from the snapshot and the fetched
    // one may still hold the deleted memory.
    if (!self || m_isLoading || m_isSaving || m_memories != snapshot)
        co_return false;
    setMemories(std::move(fetched));
    co_return true;
}

QCoro::Task<bool> MemoriesStore::create(QString content)
{
    const QString text = Text::trimmed(content);
    if (text.isEmpty())
        co_return false;
    const QPointer<MemoriesStore> self(this);
    beginChange();
    std::optional<UserMemory> created;
    std::optional<QString> failure;
    try {
        created = co_await m_backend->createMemory(text);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return false;
    if (created) {
        // Read after the request, not before, so changes made to the list meanwhile are kept.
        QList<UserMemory> list = m_memories;
        list.prepend(std::move(*created));
        setMemories(std::move(list));
        setSaving(false);
        co_return true;
    }
    // Kept apart because reload() clears errorMessage as it starts; this text outlasts the reload.
    setChangeErrorMessage(failure);
    setErrorMessage(failure);
    co_await reload();
    if (!self)
        co_return false;
    setSaving(false);
    co_return false;
}

QCoro::Task<bool> MemoriesStore::update(qint64 id, QString content)
{
    const QString text = Text::trimmed(content);
    if (text.isEmpty())
        co_return false;
    const QPointer<MemoriesStore> self(this);
    // Taken before the edit below, since a failed request puts this list back.
    const QList<UserMemory> snapshot = m_memories;
    for (qsizetype i = 0; i < m_memories.size(); ++i) {
        if (m_memories[i].id == id) {
            QList<UserMemory> list = m_memories;
            // The row keeps its place and creation time. With an unknown id the list stays as it
            // is, but the request is still sent.
            list[i] = UserMemory{id, text, list[i].createdAt};
            setMemories(std::move(list));
            break;
        }
    }
    beginChange();
    std::optional<QString> failure;
    try {
        co_await m_backend->updateMemory(id, text);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return false;
    if (!failure) {
        setSaving(false);
        co_return true;
    }
    setMemories(snapshot);
    setChangeErrorMessage(failure);
    setErrorMessage(failure);
    co_await reload();
    if (!self)
        co_return false;
    // Saving ends only after the reload, which keeps reloadIfIdle() out for the whole recovery.
    setSaving(false);
    co_return false;
}

QCoro::Task<> MemoriesStore::deleteMemory(UserMemory memory)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_memories.size(); ++i) {
        if (m_memories[i].id == memory.id) {
            index = i;
            break;
        }
    }
    if (index < 0)
        co_return;
    const QPointer<MemoriesStore> self(this);
    QList<UserMemory> list = m_memories;
    // The list's own record is kept for putting back; of the argument only the id counts.
    const UserMemory removed = list.takeAt(index);
    setMemories(std::move(list));
    beginChange();
    std::optional<QString> failure;
    try {
        co_await m_backend->deleteMemory(removed.id);
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure) {
        QList<UserMemory> back = m_memories;
        // The list may have shrunk during the request, and QList cannot insert past its end: a
        // memory taken from index 4 goes to index 2, the end, if only two are left.
        back.insert(std::min(index, back.size()), removed);
        setMemories(std::move(back));
        setErrorMessage(failure);
        co_await reload();
        if (!self)
            co_return;
    }
    setSaving(false);
}

QVariantMap MemoriesStore::forView(const UserMemory &memory)
{
    return {{QStringLiteral("id"), memory.id},
            {QStringLiteral("content"), memory.content},
            {QStringLiteral("createdAt"), memory.createdAt}};
}

// Reads the keys forView() writes, so the two must change together; a missing key gives 0 or an
// empty text.
UserMemory MemoriesStore::fromView(const QVariantMap &memory)
{
    return {memory.value(QStringLiteral("id")).toLongLong(), memory.value(QStringLiteral("content")).toString(),
            memory.value(QStringLiteral("createdAt")).toLongLong()};
}

QVariantList MemoriesStore::memoriesForView() const
{
    QVariantList list;
    for (const UserMemory &memory : m_memories)
        list.append(forView(memory));
    return list;
}

void MemoriesStore::setMemories(QList<UserMemory> memories)
{
    // Signals without comparing, unlike the setters below, so an equal list also makes the views
    // read again.
    m_memories = std::move(memories);
    Q_EMIT memoriesChanged();
}

void MemoriesStore::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void MemoriesStore::setSaving(bool saving)
{
    if (m_isSaving == saving)
        return;
    m_isSaving = saving;
    Q_EMIT isSavingChanged();
}

void MemoriesStore::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void MemoriesStore::setChangeErrorMessage(std::optional<QString> message)
{
    if (m_changeErrorMessage == message)
        return;
    m_changeErrorMessage = std::move(message);
    Q_EMIT changeErrorMessageChanged();
}

void MemoriesStore::beginChange()
{
    setSaving(true);
    setErrorMessage(std::nullopt);
    setChangeErrorMessage(std::nullopt);
}
