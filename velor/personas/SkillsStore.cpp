/*
 * Keeps a list of skills in step with the server. Every change goes through one coroutine that
 * sends the request, fetches the whole list again and publishes it; on failure it shows the error,
 * pauses and reloads. The loading and saving flags do double duty: views show them, and the
 * background refresh stays away while either is set. Since the store may be destroyed during a
 * wait, the coroutines keep a QPointer to it and test that before touching members again.
 */
#include "personas/SkillsStore.h"

#include "backend/BackendClient.h"
#include "core/Async.h"
#include "core/VelorError.h"

#include <QPointer>

SkillsStore::SkillsStore(std::shared_ptr<BackendClient> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend))
{
}

SkillsStore::~SkillsStore() = default;

// The presence of an owner decides, not its text, and the order of m_skills is kept.
QList<Skill> SkillsStore::customSkills() const
{
    QList<Skill> list;
    for (const Skill &skill : m_skills) {
        if (skill.ownerUid)
            list.append(skill);
    }
    return list;
}

QList<Skill> SkillsStore::systemSkills() const
{
    QList<Skill> list;
    for (const Skill &skill : m_skills) {
        if (!skill.ownerUid)
            list.append(skill);
    }
    return list;
}

void SkillsStore::reset()
{
    setSkills({});
    setErrorMessage(std::nullopt);
    setSaving(false);
}

QCoro::Task<> SkillsStore::load()
{
    const QPointer<SkillsStore> self(this);
    setLoading(true);
    setErrorMessage(std::nullopt);
    // An optional tells a fetched empty list, which replaces the old one, from a failure, which
    // leaves the old one in place.
    std::optional<QList<Skill>> fetched;
    std::optional<QString> failure;
    try {
        fetched = co_await m_backend->fetchSkills();
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // From here on members are touched, so a store that went away during the fetch must end the
    // coroutine first.
    if (!self)
        co_return;
    if (fetched)
        setSkills(std::move(*fetched));
    else
        setErrorMessage(failure);
    setLoading(false);
}

QCoro::Task<bool> SkillsStore::reloadIfIdle()
{
    if (m_isLoading || m_isSaving)
        co_return false;
    const QPointer<SkillsStore> self(this);
    // Kept to notice a list replaced during the fetch; the reply would then be older than what is
    // shown and is dropped.
    const QList<Skill> snapshot = m_skills;
    QList<Skill> fetched;
    try {
        fetched = co_await m_backend->fetchSkills();
    } catch (...) {
        co_return false;
    }
    // The flags are tested again because a load or change may have started during the wait. `self`
    // comes first, as the other tests read members.
    if (!self || m_isLoading || m_isSaving || m_skills != snapshot)
        co_return false;
    setSkills(std::move(fetched));
    co_return true;
}

QCoro::Task<bool> SkillsStore::create(QString name, QString description, QString body, CancelToken cancel)
{
    // The lambda captures nothing and takes the client and payload by value, so both live in the
    // coroutine's frame for as long as the request runs. It also drops the created record, as
    // change() expects a task without a result.
    auto request = [](std::shared_ptr<BackendClient> backend, SkillPayload payload) -> QCoro::Task<> {
        (void)co_await backend->createSkill(std::move(payload)); // the fetch brings the record
    };
    return change(request(m_backend, {std::move(name), std::move(description), std::move(body)}), std::move(cancel));
}

QCoro::Task<bool> SkillsStore::update(qint64 id, QString name, QString description, QString body, CancelToken cancel)
{
    return change(m_backend->updateSkill(id, {std::move(name), std::move(description), std::move(body)}), std::move(cancel));
}

QCoro::Task<bool> SkillsStore::deleteSkill(qint64 id, CancelToken cancel)
{
    return change(m_backend->deleteSkill(id), std::move(cancel));
}

QCoro::Task<bool> SkillsStore::setEnabled(qint64 id, bool enabled, CancelToken cancel)
{
    return change(m_backend->setSkillEnabled(id, enabled), std::move(cancel));
}

QCoro::Task<bool> SkillsStore::reorder(QList<qint64> ids, CancelToken cancel)
{
    return change(m_backend->reorderSkills(std::move(ids)), std::move(cancel));
}

// The shared path of all changes. False covers a refused request and also an accepted one whose
// following fetch failed; both take the same way through error, pause and reload.
QCoro::Task<bool> SkillsStore::change(QCoro::Task<> request, CancelToken cancel)
{
    const QPointer<SkillsStore> self(this);
    setSaving(true);
    setErrorMessage(std::nullopt);
    std::optional<QString> failure;
    try {
        co_await std::move(request);
        QList<Skill> fetched = co_await m_backend->fetchSkills();
        if (!self)
            co_return false;
        setSkills(std::move(fetched));
        setSaving(false);
        co_return true;
    } catch (...) {
        // The text is taken inside the handler, where the exception is current, but used after it,
        // because C++ allows no co_await in a catch block.
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return false;
    setErrorMessage(failure);
    try {
        co_await Async::sleepFor(kFailurePause, cancel);
    } catch (...) {
        // A cancelled pause only ends early.
    }
    if (!self)
        co_return false;
    // load() clears the error as it starts, so the pause is what keeps the message visible. When
    // cancelled there is no reload and the message stays until the next load, change or reset.
    if (!cancel.isCancelled()) {
        co_await load();
        if (!self)
            co_return false;
    }
    // Cleared last, so the store counts as saving through the pause and the reload, and
    // reloadIfIdle() stays out.
    setSaving(false);
    co_return false;
}

QVariantMap SkillsStore::forView(const Skill &skill)
{
    QVariantMap map{{QStringLiteral("id"), skill.id},
                    {QStringLiteral("name"), skill.name},
                    {QStringLiteral("description"), skill.description},
                    {QStringLiteral("body"), skill.body},
                    {QStringLiteral("enabled"), skill.enabled},
                    {QStringLiteral("sortOrder"), skill.sortOrder},
                    {QStringLiteral("createdAt"), skill.createdAt},
                    {QStringLiteral("isCustom"), skill.ownerUid.has_value()}};
    // The key is left out for a system skill; isCustom tells the two kinds apart without it.
    if (skill.ownerUid)
        map.insert(QStringLiteral("ownerUid"), *skill.ownerUid);
    return map;
}

QVariantList SkillsStore::customSkillsForView() const
{
    QVariantList list;
    for (const Skill &skill : customSkills())
        list.append(forView(skill));
    return list;
}

QVariantList SkillsStore::systemSkillsForView() const
{
    QVariantList list;
    for (const Skill &skill : systemSkills())
        list.append(forView(skill));
    return list;
}

void SkillsStore::setSkills(QList<Skill> skills)
{
    m_skills = std::move(skills);
    Q_EMIT skillsChanged(); // published even when equal: the fetched list replaces it
}

void SkillsStore::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void SkillsStore::setSaving(bool saving)
{
    if (m_isSaving == saving)
        return;
    m_isSaving = saving;
    Q_EMIT isSavingChanged();
}

// An equal message emits nothing, so clearing an error that isn't there is silent.
void SkillsStore::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}
