/*
 * Connects a page to the skills store: sign-in state decides between loading and resetting, and
 * the page's actions become store coroutines spawned without waiting. Only a save reports back to
 * the page by signal; the other actions show their outcome through the store's own list and error.
 * The store is held weakly, so every use checks it first.
 */
#include "personas/SkillsPageModel.h"

#include "account/AuthManaging.h"
#include "core/Async.h"
#include "personas/SkillsStore.h"
#include "personas/SkillsMemoriesRules.h"

namespace {

// Takes the page as a guarded pointer by value, because the page may be destroyed while the save
// is awaited.
QCoro::Task<> saveAndTell(QPointer<SkillsPageModel> page, QCoro::Task<bool> saving)
{
    const bool saved = co_await std::move(saving);
    if (page)
        Q_EMIT page->saveFinished(saved);
}

QCoro::Task<> ignoringResult(QCoro::Task<bool> task)
{
    (void)co_await std::move(task);
}

} // namespace

SkillsPageModel::SkillsPageModel(QObject *parent) : SignInPageModel(parent) {}

QObject *SkillsPageModel::skillsStore() const
{
    return m_store.data();
}

void SkillsPageModel::setSkillsStore(QObject *store)
{
    auto *skills = qobject_cast<SkillsStore *>(store);
    if (skills == m_store)
        return;
    m_store = skills;
    Q_EMIT skillsStoreChanged();
    // Runs after the new store is in place, since load() works on m_store.
    reloadIfAppeared();
}

void SkillsPageModel::load()
{
    // Without an auth object the sign-in state is unknown, so the store is neither loaded nor
    // reset.
    if (!m_store || !auth())
        return;
    if (signedIn())
        Async::spawn(m_store->load(), "loadSkills");
    else
        m_store->reset();
}

void SkillsPageModel::save(qint64 id, const QString &name, const QString &description, const QString &body)
{
    if (!m_store) {
        // Answers even without a store, so an editor waiting for saveFinished isn't left hanging.
        Q_EMIT saveFinished(false);
        return;
    }
    QCoro::Task<bool> saving = id == 0 ? m_store->create(name, description, body) : m_store->update(id, name, description, body);
    Async::spawn(saveAndTell(QPointer(this), std::move(saving)), "saveSkill");
}

void SkillsPageModel::setEnabled(qint64 id, bool enabled)
{
    if (m_store)
        Async::spawn(ignoringResult(m_store->setEnabled(id, enabled)), "setSkillEnabled");
}

void SkillsPageModel::move(qint64 id, int offset)
{
    if (!m_store)
        return;
    // Only custom skills are gathered, so a neighbour is the next custom one even if a system
    // skill stands between them.
    QList<qint64> ids;
    for (const Skill &skill : m_store->customSkills())
        ids.append(skill.id);
    // At either end of the list, or for an unknown id, there is no moved order and nothing is
    // sent.
    if (const auto moved = SkillsMemoriesRules::movedIds(std::move(ids), id, offset))
        Async::spawn(ignoringResult(m_store->reorder(*moved)), "reorderSkills");
}

void SkillsPageModel::deleteSkill(qint64 id)
{
    if (m_store)
        Async::spawn(ignoringResult(m_store->deleteSkill(id)), "deleteSkill");
}
