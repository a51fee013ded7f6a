#pragma once

#include "account/MacAuthState.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class MacAuthManaging;
class MacSoulsStoring;

// The souls page's link between the sign-in state and the personas store: once the page appeared,
// a refresh while signed in, the signed-out reset otherwise, and the same again on every change of
// the sign-in state (a token rotated for the same account is no change). GUI thread.
class MacSoulsPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *authManager READ authManager WRITE setAuthManager NOTIFY authManagerChanged)
    Q_PROPERTY(QObject *soulsStore READ soulsStore WRITE setSoulsStore NOTIFY soulsStoreChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)

public:
    explicit MacSoulsPageModel(QObject *parent = nullptr);

    [[nodiscard]] QObject *authManager() const;
    void setAuthManager(QObject *manager);
    [[nodiscard]] QObject *soulsStore() const;
    void setSoulsStore(QObject *store);
    [[nodiscard]] bool signedIn() const;

    // The page is on screen: loads (once the manager and the store are there), and follows the
    // sign-in state from now on.
    Q_INVOKABLE void appear();

Q_SIGNALS:
    void authManagerChanged();
    void soulsStoreChanged();
    void signedInChanged();

private:
    void load();

    QPointer<MacAuthManaging> m_auth;
    QPointer<MacSoulsStoring> m_store;
    bool m_appeared = false;
};
