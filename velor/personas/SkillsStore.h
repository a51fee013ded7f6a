#pragma once

#include "core/CancelToken.h"
#include "network/Skill.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class BackendClient;

// The signed-in user's skills as the server lists them: the built-in ones (no owner) and the
// user's own (an owner, even an empty one), in the server's order. Nothing changes here ahead of
// the server: each change is sent, then the whole list is fetched again; a failed change shows its
// error for a moment and reloads. Nothing is stored on disk. GUI thread.
//
// QML reads skills as maps {id, ownerUid (only for the user's own), name, description, body,
// enabled, sortOrder, createdAt, isCustom}.
class SkillsStore final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application makes the skills store")
    Q_PROPERTY(QVariantList customSkills READ customSkillsForView NOTIFY skillsChanged)
    Q_PROPERTY(QVariantList systemSkills READ systemSkillsForView NOTIFY skillsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageForView NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)

public:
    // How long a failed change shows its error before the reload.
    static constexpr std::chrono::milliseconds kFailurePause{150};

    explicit SkillsStore(std::shared_ptr<BackendClient> backend, QObject *parent = nullptr);
    ~SkillsStore() override;

    [[nodiscard]] const QList<Skill> &skills() const { return m_skills; }
    [[nodiscard]] QList<Skill> customSkills() const;
    [[nodiscard]] QList<Skill> systemSkills() const;
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] bool isSaving() const { return m_isSaving; }
    [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    // No skills, no error, not saving; a running load keeps its flag.
    Q_INVOKABLE void reset();
    // Fetches the list; a failure keeps the list and shows its error. Runs beside anything else.
    QCoro::Task<> load();
    // The background refresh: only while idle, and applied only when the list did not change while
    // the request ran (true then, even when the fetched list equals it). A failure shows nothing.
    QCoro::Task<bool> reloadIfIdle();

    // The changes: true when the server took it and the list was fetched again. `cancel` ends the
    // pause after a failure early and skips its reload.
    QCoro::Task<bool> create(QString name, QString description, QString body, CancelToken cancel = {});
    QCoro::Task<bool> update(qint64 id, QString name, QString description, QString body, CancelToken cancel = {});
    QCoro::Task<bool> deleteSkill(qint64 id, CancelToken cancel = {});
    QCoro::Task<bool> setEnabled(qint64 id, bool enabled, CancelToken cancel = {});
    QCoro::Task<bool> reorder(QList<qint64> ids, CancelToken cancel = {});

    [[nodiscard]] static QVariantMap forView(const Skill &skill);
    [[nodiscard]] QVariantList customSkillsForView() const;
    [[nodiscard]] QVariantList systemSkillsForView() const;
    [[nodiscard]] QString errorMessageForView() const { return m_errorMessage.value_or(QString()); }
    [[nodiscard]] bool hasError() const { return m_errorMessage.has_value(); }

Q_SIGNALS:
    void skillsChanged();
    void isLoadingChanged();
    void isSavingChanged();
    void errorMessageChanged();

private:
    QCoro::Task<bool> change(QCoro::Task<> request, CancelToken cancel);
    void setSkills(QList<Skill> skills);
    void setLoading(bool loading);
    void setSaving(bool saving);
    void setErrorMessage(std::optional<QString> message);

    std::shared_ptr<BackendClient> m_backend;
    QList<Skill> m_skills;
    bool m_isLoading = false;
    bool m_isSaving = false;
    std::optional<QString> m_errorMessage;
};
