#include "personas/MacSkillsStore.h"

#include "backend/MacBackendClient.h"
#include "core/Async.h"
#include "core/VelorError.h"

#include <QPointer>

MacSkillsStore::MacSkillsStore(std::shared_ptr<MacBackendClient> backend, QObject *parent)
    : QObject(parent), m_backend(std::move(backend))
{
}

MacSkillsStore::~MacSkillsStore() = default;

QList<Skill> MacSkillsStore::customSkills() const
{
    QList<Skill> list;
    for (const Skill &skill : m_skills) {
        if (skill.ownerUid)
            list.append(skill);
    }
    return list;
}

QList<Skill> MacSkillsStore::systemSkills() const
{
    QList<Skill> list;
    for (const Skill &skill : m_skills) {
        if (!skill.ownerUid)
            list.append(skill);
    }
    return list;
}

void MacSkillsStore::reset()
{
    setSkills({});
    setErrorMessage(std::nullopt);
    setSaving(false);
}

QCoro::Task<> MacSkillsStore::load()
{
    const QPointer<MacSkillsStore> self(this);
    setLoading(true);
    setErrorMessage(std::nullopt);
    std::optional<QList<Skill>> fetched;
    std::optional<QString> failure;
    try {
        fetched = co_await m_backend->fetchSkills();
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!self)
        co_return;
    if (fetched)
        setSkills(std::move(*fetched));
    else
        setErrorMessage(failure);
    setLoading(false);
}

QCoro::Task<bool> MacSkillsStore::reloadIfIdle()
{
    if (m_isLoading || m_isSaving)
        co_return false;
    const QPointer<MacSkillsStore> self(this);
    const QList<Skill> snapshot = m_skills;
    QList<Skill> fetched;
    try {
        fetched = co_await m_backend->fetchSkills();
    } catch (...) {
        co_return false;
    }
    if (!self || m_isLoading || m_isSaving || m_skills != snapshot)
        co_return false;
    setSkills(std::move(fetched));
    co_return true;
}

QCoro::Task<bool> MacSkillsStore::create(QString name, QString description, QString body, CancelToken cancel)
{
    auto request = [](std::shared_ptr<MacBackendClient> backend, MacSkillPayload payload) -> QCoro::Task<> {
        (void)co_await backend->createSkill(std::move(payload)); // the fetch brings the record
    };
    return change(request(m_backend, {std::move(name), std::move(description), std::move(body)}), std::move(cancel));
}

QCoro::Task<bool> MacSkillsStore::update(qint64 id, QString name, QString description, QString body, CancelToken cancel)
{
    return change(m_backend->updateSkill(id, {std::move(name), std::move(description), std::move(body)}), std::move(cancel));
}

QCoro::Task<bool> MacSkillsStore::deleteSkill(qint64 id, CancelToken cancel)
{
    return change(m_backend->deleteSkill(id), std::move(cancel));
}

QCoro::Task<bool> MacSkillsStore::setEnabled(qint64 id, bool enabled, CancelToken cancel)
{
    return change(m_backend->setSkillEnabled(id, enabled), std::move(cancel));
}

QCoro::Task<bool> MacSkillsStore::reorder(QList<qint64> ids, CancelToken cancel)
{
    return change(m_backend->reorderSkills(std::move(ids)), std::move(cancel));
}

QCoro::Task<bool> MacSkillsStore::change(QCoro::Task<> request, CancelToken cancel)
{
    const QPointer<MacSkillsStore> self(this);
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
    if (!cancel.isCancelled()) {
        co_await load();
        if (!self)
            co_return false;
    }
    setSaving(false);
    co_return false;
}

QVariantMap MacSkillsStore::forView(const Skill &skill)
{
    QVariantMap map{{QStringLiteral("id"), skill.id},
                    {QStringLiteral("name"), skill.name},
                    {QStringLiteral("description"), skill.description},
                    {QStringLiteral("body"), skill.body},
                    {QStringLiteral("enabled"), skill.enabled},
                    {QStringLiteral("sortOrder"), skill.sortOrder},
                    {QStringLiteral("createdAt"), skill.createdAt},
                    {QStringLiteral("isCustom"), skill.ownerUid.has_value()}};
    if (skill.ownerUid)
        map.insert(QStringLiteral("ownerUid"), *skill.ownerUid);
    return map;
}

QVariantList MacSkillsStore::customSkillsForView() const
{
    QVariantList list;
    for (const Skill &skill : customSkills())
        list.append(forView(skill));
    return list;
}

QVariantList MacSkillsStore::systemSkillsForView() const
{
    QVariantList list;
    for (const Skill &skill : systemSkills())
        list.append(forView(skill));
    return list;
}

void MacSkillsStore::setSkills(QList<Skill> skills)
{
    m_skills = std::move(skills);
    Q_EMIT skillsChanged(); // published even when equal: the fetched list replaces it
}

void MacSkillsStore::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void MacSkillsStore::setSaving(bool saving)
{
    if (m_isSaving == saving)
        return;
    m_isSaving = saving;
    Q_EMIT isSavingChanged();
}

void MacSkillsStore::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}
