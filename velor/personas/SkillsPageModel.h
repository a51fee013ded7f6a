#pragma once

#include "personas/SignInPageModel.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

class SkillsStore;

// The skills page's link to the sign-in state and the skills store: once the page appeared, a load
// while signed in and the store's reset otherwise, again on every change of the sign-in state; and
// the page's actions, each run in the background (a page that went away meanwhile hears nothing).
// GUI thread.
class SkillsPageModel : public SignInPageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *skillsStore READ skillsStore WRITE setSkillsStore NOTIFY skillsStoreChanged)

public:
    explicit SkillsPageModel(QObject *parent = nullptr);

    [[nodiscard]] QObject *skillsStore() const;
    void setSkillsStore(QObject *store);

    // The editor's save: a new skill without `id` (0), else that skill's; answers saveFinished.
    Q_INVOKABLE void save(qint64 id, const QString &name, const QString &description, const QString &body);
    Q_INVOKABLE void setEnabled(qint64 id, bool enabled);
    // Swaps the custom skill `id` with its neighbour `offset` away and sends the whole order.
    Q_INVOKABLE void move(qint64 id, int offset);
    Q_INVOKABLE void deleteSkill(qint64 id);

Q_SIGNALS:
    void skillsStoreChanged();
    void saveFinished(bool saved);

protected:
    void load() override;

private:
    QPointer<SkillsStore> m_store;
};
