#pragma once

#include "account/AccountDataServices.h"
#include "personas/SoulsLocalStore.h"
#include "personas/SoulsStoring.h"

#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <memory>

class BackendClient;
class Preferences;

// The application's personas: the published system and custom personas, the active and saving
// ids, the loading flag and the last failure's text, over the cached personas of `suite`
// (SoulStore) and the backend. Its refresh is the one alignment with the server (SoulsAlignment),
// which the user-data sync's souls pass shares. GUI thread.
//
// An operation notes the signed-in account when it starts; an answer that arrives after that
// account signed out (or another signed in) writes no persona key and publishes nothing.
class SoulsStore final : public SoulsStoring, public SoulsDataResetting {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application makes the personas store")
    Q_PROPERTY(QString errorMessage READ errorMessageForView NOTIFY changed)

public:
    // Loads the cached personas at once. The client's session says whose personas they are.
    SoulsStore(std::shared_ptr<BackendClient> backend, Preferences &suite, QObject *parent = nullptr);
    ~SoulsStore() override;

    // --- published state
    [[nodiscard]] QList<::Soul> systemSouls() const override { return m_systemSouls; }
    [[nodiscard]] QList<::Soul> customSouls() const override { return m_customSouls; }
    [[nodiscard]] std::optional<QString> activeId() const override { return m_activeId; }
    [[nodiscard]] std::optional<QString> savingId() const override { return m_savingId; }
    [[nodiscard]] bool isLoading() const override { return m_refreshes > 0; }
    [[nodiscard]] std::optional<QString> errorMessage() const { return m_errorMessage; }
    [[nodiscard]] QString errorMessageForView() const { return m_errorMessage.value_or(QString()); }
    // The system personas, then the custom ones.
    [[nodiscard]] QList<::Soul> everySoul() const { return m_systemSouls + m_customSouls; }
    [[nodiscard]] ::Soul activeSoul() const override;
    [[nodiscard]] QSet<QString> validSoulIds() const;

    // The status menu's list and choice.
    [[nodiscard]] QList<Soul> allSouls() const override;
    void activate(const QString &id) override { startSetActive(id); }

    // The lists and the active id from the cache.
    void loadCached() override;
    void resetSignedOut() override;
    // Aligns with the server; a failed fetch shows "云端同步失败，暂用本地缓存：…" and the cache.
    QCoro::Task<> refresh() override;
    // Makes `soul` active here at once and on the server, back to the previous one when the server
    // refuses (unless another choice came meanwhile).
    QCoro::Task<> setActive(::Soul soul) override;
    // Adds / changes a custom persona once the server took it; true when it did.
    QCoro::Task<bool> create(::Soul soul);
    QCoro::Task<bool> update(::Soul soul);
    // Removes a custom persona here at once and then on the server; back when the server refuses.
    QCoro::Task<> deleteSoul(::Soul soul);
    Q_INVOKABLE void startDelete(const QString &id);

    // What the user-data sync's souls pass writes through.
    [[nodiscard]] SoulsLocalStoring &localStore() { return m_local; }

    // --- sign-out
    void resetSoulsSignedOut() override { resetSignedOut(); }
    void clearStoredSouls(Preferences &defaults) override;

private:
    [[nodiscard]] std::optional<QString> currentAccount() const;
    void saveCustomSouls();
    QCoro::Task<bool> saveCustom(::Soul soul, bool existing);
    // The saving marker goes when it is still `id`'s.
    void releaseSaving(const QString &id);
    // Another account (or nobody) is signed in than `account`, the one an operation on `id`
    // started with: it releases the saving marker and must write nothing more.
    bool outlived(const std::optional<QString> &account, const QString &id);

    std::shared_ptr<BackendClient> m_backend;
    Preferences &m_suite;
    SoulsLocalStore m_local;
    QList<::Soul> m_systemSouls;
    QList<::Soul> m_customSouls;
    std::optional<QString> m_activeId;
    std::optional<QString> m_savingId;
    std::optional<QString> m_errorMessage;
    int m_refreshes = 0;
};
