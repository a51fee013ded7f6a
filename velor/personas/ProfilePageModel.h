#pragma once

#include "personas/SignInPageModel.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class MemoriesStore;
class StatsStoring;

// The profile page's state and actions: the nickname field (filled once from the account, never
// after the user typed), its save, the memories' loader and changes. Work runs in the background;
// a page that went away meanwhile hears nothing. GUI thread.
class ProfilePageModel : public SignInPageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *memoriesStore READ memoriesStore WRITE setMemoriesStore NOTIFY memoriesStoreChanged)
    Q_PROPERTY(QObject *statsStore READ statsStore WRITE setStatsStore NOTIFY statsStoreChanged)
    Q_PROPERTY(QString nickname READ nickname NOTIFY nicknameChanged)
    Q_PROPERTY(bool didLoadNickname READ didLoadNickname NOTIFY nicknameChanged)
    Q_PROPERTY(int nicknameCount READ nicknameCount NOTIFY nicknameChanged)
    Q_PROPERTY(bool canSaveNickname READ canSaveNickname NOTIFY nicknameChanged)
    Q_PROPERTY(bool savingNickname READ savingNickname NOTIFY savingNicknameChanged)
    Q_PROPERTY(QString nicknameError READ nicknameError NOTIFY nicknameErrorChanged)
    Q_PROPERTY(int memoryMaxItems READ memoryMaxItems NOTIFY nicknameChanged)

public:
    static constexpr int kNicknameLimit = 30;

    explicit ProfilePageModel(QObject *parent = nullptr);

    [[nodiscard]] QObject *memoriesStore() const;
    void setMemoriesStore(QObject *store);
    [[nodiscard]] QObject *statsStore() const;
    void setStatsStore(QObject *store);
    [[nodiscard]] QString nickname() const { return m_nickname; }
    [[nodiscard]] bool didLoadNickname() const { return m_didLoadNickname; }
    [[nodiscard]] int nicknameCount() const;
    [[nodiscard]] bool canSaveNickname() const;
    [[nodiscard]] bool savingNickname() const { return m_savingNickname; }
    [[nodiscard]] QString nicknameError() const { return m_nicknameError.value_or(QString()); }
    // The account's memory limit: its `memoryMaxItems` (a negative one counts 0), else 10.
    [[nodiscard]] int memoryMaxItems() const;

    // The loader (the page's load, in the background); finished when the memories and the account record both came back.
    QCoro::Task<> loadOnAppear();
    // The user typed in the nickname field.
    Q_INVOKABLE void editNickname(const QString &text);
    // Saves the nickname in the background (saveNickname's steps).
    Q_INVOKABLE void startSaveNickname();
    QCoro::Task<> saveNickname();

    // The memory editor's save: a new memory without `id` (0); answers memorySaveFinished.
    Q_INVOKABLE void saveMemory(qint64 id, const QString &text);
    Q_INVOKABLE void deleteMemory(const QVariantMap &memory);

Q_SIGNALS:
    void memoriesStoreChanged();
    void statsStoreChanged();
    void nicknameChanged();
    void savingNicknameChanged();
    void nicknameErrorChanged();
    // A successful save: the field gives up the keyboard focus.
    void nicknameSaved();
    void memorySaveFinished(bool saved);

protected:
    void load() override;

private:
    [[nodiscard]] std::optional<QString> currentDisplayName() const;
    void loadNicknameOnce();
    void setSavingNickname(bool saving);
    void setNicknameError(std::optional<QString> error);

    QPointer<MemoriesStore> m_store;
    QPointer<StatsStoring> m_stats;
    QString m_nickname;
    bool m_didLoadNickname = false;
    bool m_savingNickname = false;
    std::optional<QString> m_nicknameError;
};
