#pragma once

#include "network/UserMemory.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class BackendClient;

// The signed-in user's memories in the server's order. Changes show at once: a created memory
// goes first as the server returned it, an update replaces its record before the server answers,
// a deletion removes it before; a failed update or deletion puts the list back, and every failed
// change reloads. Nothing is stored on disk. GUI thread.
//
// QML reads memories as maps {id, content, createdAt}.
class MemoriesStore final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application makes the memories store")
    Q_PROPERTY(QVariantList memories READ memoriesForView NOTIFY memoriesChanged)
    Q_PROPERTY(int count READ count NOTIFY memoriesChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY isSavingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageForView NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    Q_PROPERTY(QString changeErrorMessage READ changeErrorMessageForView NOTIFY changeErrorMessageChanged)

public:
    explicit MemoriesStore(std::shared_ptr<BackendClient> backend, QObject *parent = nullptr);
    ~MemoriesStore() override;

    [[nodiscard]] const QList<UserMemory> &memories() const { return m_memories; }
    [[nodiscard]] int count() const { return int(m_memories.size()); }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] bool isSaving() const { return m_isSaving; }
    [[nodiscard]] const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // The text of the last failed create or update itself (errorMessage holds its reload's
    // outcome); cleared when the next change starts.
    [[nodiscard]] const std::optional<QString> &changeErrorMessage() const { return m_changeErrorMessage; }

    void setMemories(QList<UserMemory> memories);
    void setErrorMessage(std::optional<QString> message);
    // The signed-out state: no memories, no error text.
    Q_INVOKABLE void clear();

    // Fetches the list; a failure keeps the list and shows its error. Runs beside anything else.
    QCoro::Task<> reload();
    // The background refresh: only while idle, and applied only when the list did not change while
    // the request ran (true then, even when the fetched list equals it). A failure shows nothing.
    QCoro::Task<bool> reloadIfIdle();
    // The changes, with the text trimmed; a blank text is refused without a request.
    QCoro::Task<bool> create(QString content);
    QCoro::Task<bool> update(qint64 id, QString content);
    // Nothing happens for a memory not in the list.
    QCoro::Task<> deleteMemory(UserMemory memory);

    [[nodiscard]] static QVariantMap forView(const UserMemory &memory);
    [[nodiscard]] static UserMemory fromView(const QVariantMap &memory);
    [[nodiscard]] QVariantList memoriesForView() const;
    [[nodiscard]] QString errorMessageForView() const { return m_errorMessage.value_or(QString()); }
    [[nodiscard]] bool hasError() const { return m_errorMessage.has_value(); }
    [[nodiscard]] QString changeErrorMessageForView() const { return m_changeErrorMessage.value_or(QString()); }

Q_SIGNALS:
    void memoriesChanged();
    void isLoadingChanged();
    void isSavingChanged();
    void errorMessageChanged();
    void changeErrorMessageChanged();

private:
    void setLoading(bool loading);
    void setSaving(bool saving);
    void setChangeErrorMessage(std::optional<QString> message);
    // A change starts: saving, no error texts.
    void beginChange();

    std::shared_ptr<BackendClient> m_backend;
    QList<UserMemory> m_memories;
    bool m_isLoading = false;
    bool m_isSaving = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_changeErrorMessage;
};
