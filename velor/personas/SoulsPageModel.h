#pragma once

#include "personas/SignInPageModel.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

class SoulsStoring;

// The souls page's link between the sign-in state and the personas store: once the page appeared,
// a refresh while signed in, the signed-out reset otherwise, and the same again on every change of
// the sign-in state. GUI thread.
class SoulsPageModel : public SignInPageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *soulsStore READ soulsStore WRITE setSoulsStore NOTIFY soulsStoreChanged)

public:
    explicit SoulsPageModel(QObject *parent = nullptr);

    [[nodiscard]] QObject *soulsStore() const;
    void setSoulsStore(QObject *store);

Q_SIGNALS:
    void soulsStoreChanged();

protected:
    void load() override;

private:
    QPointer<SoulsStoring> m_store;
};
