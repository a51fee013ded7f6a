#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class MacAuthManaging;
class MacSkillsStore;

// The skills page's link to the sign-in state and the skills store: once the page appeared, a load
// while signed in and the store's reset otherwise, again on every change of the sign-in state; and
// the page's actions, each run in the background (a page that went away meanwhile hears nothing).
// GUI thread.
class MacSkillsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *authManager READ authManager WRITE setAuthManager NOTIFY authManagerChanged)
    Q_PROPERTY(QObject *skillsStore READ skillsStore WRITE setSkillsStore NOTIFY skillsStoreChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)

public:
    explicit MacSkillsPageModel(QObject *parent = nullptr);

    [[nodiscard]] QObject *authManager() const;
    void setAuthManager(QObject *manager);
    [[nodiscard]] QObject *skillsStore() const;
    void setSkillsStore(QObject *store);
    [[nodiscard]] bool signedIn() const;

    Q_INVOKABLE void appear();
    // The editor's save: a new skill without `id` (0), else that skill's; answers saveFinished.
    Q_INVOKABLE void save(qint64 id, const QString &name, const QString &description, const QString &body);
    Q_INVOKABLE void setEnabled(qint64 id, bool enabled);
    // Swaps the custom skill `id` with its neighbour `offset` away and sends the whole order.
    Q_INVOKABLE void move(qint64 id, int offset);
    Q_INVOKABLE void deleteSkill(qint64 id);

Q_SIGNALS:
    void authManagerChanged();
    void skillsStoreChanged();
    void signedInChanged();
    void saveFinished(bool saved);

private:
    void load();

    QPointer<MacAuthManaging> m_auth;
    QPointer<MacSkillsStore> m_store;
    bool m_appeared = false;
};
