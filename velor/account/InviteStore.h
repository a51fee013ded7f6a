#pragma once

#include "account/AccountDataServices.h"
#include "network/InviteSnapshot.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class BackendClient;

// The signed-in user's invite codes as the backend last sent them, with a loading flag and the
// last failure's text. Nothing is stored on disk. GUI thread.
//
// QML reads the codes as maps {code, status}.
class InviteStore final : public QObject, public InviteStoreResetting {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application makes the invite store")
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY snapshotChanged)
    Q_PROPERTY(QVariantList codes READ codesForView NOTIFY snapshotChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageForView NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)

public:
    explicit InviteStore(std::shared_ptr<BackendClient> backend, QObject *parent = nullptr);
    ~InviteStore() override;

    [[nodiscard]] const std::optional<InviteSnapshot> &snapshot() const { return m_snapshot; }
    [[nodiscard]] bool hasSnapshot() const { return m_snapshot.has_value(); }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    [[nodiscard]] bool hasError() const { return m_errorMessage.has_value(); }
    [[nodiscard]] QString errorMessageForView() const { return m_errorMessage.value_or(QString()); }
    [[nodiscard]] QVariantList codesForView() const;

    // Fetches the codes. Not guarded: loads may overlap; each ends the loading flag, the last to
    // succeed leaves its snapshot. A failure keeps the previous snapshot and records its text.
    QCoro::Task<> load();
    Q_INVOKABLE void startLoad();
    // The signed-out state: no snapshot, no error (a running load keeps its flag).
    void clearInvites() override;

Q_SIGNALS:
    void snapshotChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    void setLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);

    std::shared_ptr<BackendClient> m_backend;
    std::optional<InviteSnapshot> m_snapshot;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
};
