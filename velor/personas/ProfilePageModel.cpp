/*
 * Fills and saves the nickname field and hands memory changes to the store. The field fills from
 * the first quota record that carries a name; m_didLoadNickname is set by that fill or by the
 * first edit, and later records then leave the field alone. Loading comes through the base class's
 * load() and needs the manager and both stores. A save sends the trimmed text and then refreshes
 * the account record, because canSaveNickname() compares the field with the name found there.
 */
#include "personas/ProfilePageModel.h"

#include "account/AccountDisplayName.h"
#include "account/AuthManager.h"
#include "app/L10n.h"
#include "core/Async.h"
#include "core/Text.h"
#include "personas/MemoriesStore.h"
#include "personas/SkillsMemoriesRules.h"
#include "window/StatsStoring.h"

namespace {

// A free function with the page as a QPointer parameter: the coroutine keeps its own copy, so the
// save runs to its end even if the page is gone, and only the signal is dropped.
QCoro::Task<> memorySaveAndTell(QPointer<ProfilePageModel> page, QCoro::Task<bool> saving)
{
    const bool saved = co_await std::move(saving);
    if (page)
        Q_EMIT page->memorySaveFinished(saved);
}

} // namespace

ProfilePageModel::ProfilePageModel(QObject *parent) : SignInPageModel(parent) {}

QObject *ProfilePageModel::memoriesStore() const
{
    return m_store.data();
}

void ProfilePageModel::setMemoriesStore(QObject *store)
{
    auto *memories = qobject_cast<MemoriesStore *>(store);
    if (memories == m_store)
        return;
    m_store = memories;
    Q_EMIT memoriesStoreChanged();
    // The main window hands the stores over after the page appeared.
    reloadIfAppeared();
}

QObject *ProfilePageModel::statsStore() const
{
    return m_stats.data();
}

void ProfilePageModel::setStatsStore(QObject *store)
{
    auto *stats = qobject_cast<StatsStoring *>(store);
    if (stats == m_stats)
        return;
    if (m_stats)
        disconnect(m_stats, nullptr, this, nullptr);
    m_stats = stats;
    if (m_stats) {
        connect(m_stats, &StatsStoring::quotaChanged, this, [this] {
            loadNicknameOnce();
            Q_EMIT nicknameChanged(); // the current name and the limit come from the record
        });
    }
    Q_EMIT statsStoreChanged();
    Q_EMIT nicknameChanged();
    reloadIfAppeared();
}

std::optional<QString> ProfilePageModel::currentDisplayName() const
{
    if (!m_stats)
        return std::nullopt;
    const std::optional<QuotaSnapshot> quota = m_stats->quota();
    // Null both before a record has arrived and for a record without a name.
    return quota ? quota->displayName : std::nullopt;
}

int ProfilePageModel::nicknameCount() const
{
    return SkillsMemoriesRules::trimmedLength(m_nickname);
}

bool ProfilePageModel::canSaveNickname() const
{
    // The leading :: picks the free function; without it the name would find this member, which
    // takes no arguments.
    return ::canSaveNickname(m_nickname, currentDisplayName());
}

int ProfilePageModel::memoryMaxItems() const
{
    const std::optional<Entitlements> entitlements = m_stats ? m_stats->entitlements() : std::nullopt;
    return SkillsMemoriesRules::memoryMaxItems(entitlements ? entitlements->memoryMaxItems : std::nullopt);
}

void ProfilePageModel::load()
{
    Async::spawn(loadOnAppear(), "loadProfile");
}

QCoro::Task<> ProfilePageModel::loadOnAppear()
{
    const QPointer<ProfilePageModel> self(this);
    if (!auth() || !m_store || !m_stats)
        co_return;
    if (!signedIn()) {
        m_store->clear();
        co_return;
    }
    loadNicknameOnce();
    // Both run at once; the loader waits for the two.
    QCoro::Task<> memories = m_store->reload();
    // QCoro tasks start when called, not when awaited, so this request is under way before the
    // first wait below, and the total is about the slower of the two rather than their sum.
    QCoro::Task<> account = m_stats->refresh();
    co_await std::move(memories);
    co_await std::move(account);
    // Catches a name the refresh brought; does nothing if the field was filled or edited
    // meanwhile.
    if (self)
        loadNicknameOnce();
}

void ProfilePageModel::loadNicknameOnce()
{
    if (m_didLoadNickname)
        return;
    const std::optional<QString> name = currentDisplayName();
    // Returns without setting the flag, so a later record can still fill the field.
    if (!name)
        return;
    m_nickname = *name;
    m_didLoadNickname = true;
    Q_EMIT nicknameChanged();
}

void ProfilePageModel::editNickname(const QString &text)
{
    setNicknameError(std::nullopt);
    // Set before the comparison, so even an edit that leaves the text equal stops later records
    // from replacing it.
    m_didLoadNickname = true;
    if (m_nickname == text)
        return;
    m_nickname = text;
    Q_EMIT nicknameChanged();
}

void ProfilePageModel::startSaveNickname()
{
    Async::spawn(saveNickname(), "saveNickname");
}

QCoro::Task<> ProfilePageModel::saveNickname()
{
    // The base class knows only AuthManaging, while updateDisplayName() is called on AuthManager;
    // a manager of another type gives null here and the save ends at the next line.
    const QPointer<AuthManager> auth = qobject_cast<AuthManager *>(this->auth());
    if (m_savingNickname || !auth || !canSaveNickname())
        co_return;
    const QPointer<ProfilePageModel> self(this);
    const QString trimmed = Text::trimmed(m_nickname);
    setSavingNickname(true);
    const bool saved = co_await auth->updateDisplayName(trimmed);
    if (!self)
        co_return;
    if (saved) {
        // The field takes on what was sent: "  Ann " becomes "Ann".
        m_nickname = trimmed;
        Q_EMIT nicknameChanged();
        Q_EMIT nicknameSaved();
        if (m_stats) {
            const QPointer<StatsStoring> stats = m_stats;
            co_await stats->refresh();
            if (!self)
                co_return;
        }
    } else {
        // The manager can be deleted during the request, so it is checked again before its error
        // is read.
        const std::optional<QString> message = auth ? auth->lastErrorMessage() : std::nullopt;
        setNicknameError(message.value_or(L10n::format(QStringLiteral("保存失败，请稍后重试"))));
    }
    setSavingNickname(false);
}

void ProfilePageModel::saveMemory(qint64 id, const QString &text)
{
    if (!m_store) {
        Q_EMIT memorySaveFinished(false);
        return;
    }
    QCoro::Task<bool> saving = id == 0 ? m_store->create(text) : m_store->update(id, text);
    Async::spawn(memorySaveAndTell(QPointer(this), std::move(saving)), "saveMemory");
}

void ProfilePageModel::deleteMemory(const QVariantMap &memory)
{
    // The map is turned back into a record, from which the store uses only the id to find its own.
    if (m_store)
        Async::spawn(m_store->deleteMemory(MemoriesStore::fromView(memory)), "deleteMemory");
}

void ProfilePageModel::setSavingNickname(bool saving)
{
    if (m_savingNickname == saving)
        return;
    m_savingNickname = saving;
    Q_EMIT savingNicknameChanged();
}

void ProfilePageModel::setNicknameError(std::optional<QString> error)
{
    if (m_nicknameError == error)
        return;
    m_nicknameError = std::move(error);
    Q_EMIT nicknameErrorChanged();
}
