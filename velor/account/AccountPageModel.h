#pragma once

#include "network/MergePreview.h"
#include "personas/SignInPageModel.h"

#include "platform/notifications/NotificationCenter.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

class AuthManager;
class SoulsStoring;
class StatsStoring;

// The account page's state and actions: the header's name, the personas tile, the sign-in method
// rows and the Google bind with its merge question, the settings-sync switch, sign-out, account
// deletion and the floating notice. It loads the personas and the account record while signed in
// and resets them while signed out, reloads the record after an account change and follows the
// remote configuration's Google switch. GUI thread; work started here that outlives the page
// touches nothing of it.
class AccountPageModel : public SignInPageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *statsStore READ statsStore WRITE setStatsStore NOTIFY accountChanged)
    Q_PROPERTY(QObject *soulsStore READ soulsStore WRITE setSoulsStore NOTIFY soulsChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY accountChanged)
    Q_PROPERTY(QString soulsSubtitle READ soulsSubtitle NOTIFY soulsChanged)
    // The number of personas, "" while hidden (signed out or loading).
    Q_PROPERTY(QString soulsCount READ soulsCount NOTIFY soulsChanged)
    // Rows of the sign-in methods card: {id, icon, googleMark, title, subtitle, trailingText,
    // trailing, action, enabled}.
    Q_PROPERTY(QVariantList methodRows READ methodRows NOTIFY accountChanged)
    Q_PROPERTY(bool emailPresent READ emailPresent NOTIFY accountChanged)
    Q_PROPERTY(bool phonePresent READ phonePresent NOTIFY accountChanged)
    Q_PROPERTY(bool googleEnabled READ googleEnabled NOTIFY accountChanged)
    Q_PROPERTY(bool isBindingGoogle READ isBindingGoogle NOTIFY accountChanged)
    Q_PROPERTY(bool googleMergeAsked READ googleMergeAsked NOTIFY googleMergeChanged)
    Q_PROPERTY(QString googleMergeMessage READ googleMergeMessage NOTIFY googleMergeChanged)
    Q_PROPERTY(QString noticeMessage READ noticeMessage NOTIFY noticeMessageChanged)
    Q_PROPERTY(bool settingsSyncShown READ settingsSyncShown NOTIFY accountChanged)
    Q_PROPERTY(bool deletionShown READ deletionShown NOTIFY accountChanged)
    Q_PROPERTY(bool syncSettingsEnabled READ syncSettingsEnabled NOTIFY syncSettingsEnabledChanged)
    Q_PROPERTY(bool deletingAccount READ deletingAccount NOTIFY deletionChanged)
    Q_PROPERTY(bool deleteFailed READ deleteFailed NOTIFY deletionChanged)
    Q_PROPERTY(QString deleteErrorMessage READ deleteErrorMessage NOTIFY deletionChanged)

public:
    static constexpr std::chrono::milliseconds kNoticeFor{1800};

    explicit AccountPageModel(QObject *parent = nullptr);
    ~AccountPageModel() override;

    [[nodiscard]] QObject *statsStore() const;
    void setStatsStore(QObject *store);
    [[nodiscard]] QObject *soulsStore() const;
    void setSoulsStore(QObject *store);

    [[nodiscard]] QString displayName() const;
    [[nodiscard]] QString soulsSubtitle() const;
    [[nodiscard]] QString soulsCount() const;
    [[nodiscard]] QVariantList methodRows() const;
    [[nodiscard]] bool emailPresent() const;
    [[nodiscard]] bool phonePresent() const;
    [[nodiscard]] bool googleEnabled() const { return m_googleEnabled; }
    [[nodiscard]] bool isBindingGoogle() const { return m_isBindingGoogle; }
    [[nodiscard]] bool googleMergeAsked() const { return m_googleMerge.has_value(); }
    [[nodiscard]] QString googleMergeMessage() const;
    [[nodiscard]] QString noticeMessage() const { return m_notice.value_or(QString()); }
    [[nodiscard]] bool settingsSyncShown() const;
    [[nodiscard]] bool deletionShown() const;
    [[nodiscard]] bool syncSettingsEnabled() const;
    [[nodiscard]] bool deletingAccount() const { return m_deleting; }
    [[nodiscard]] bool deleteFailed() const { return m_deleteError.has_value(); }
    [[nodiscard]] QString deleteErrorMessage() const { return m_deleteError.value_or(QString()); }

    // The loader: signed in, the personas and the account record refreshed side by side (finished
    // when both are); signed out, both reset.
    QCoro::Task<> loadAccountData();
    Q_INVOKABLE void showNotice(const QString &text);
    Q_INVOKABLE void setSyncSettings(bool enabled);
    // The sign-out question's "退出登录".
    Q_INVOKABLE void signOut();
    // The deletion question's "永久注销".
    Q_INVOKABLE void startDeleteAccount();
    QCoro::Task<> deleteAccount();
    Q_INVOKABLE void dismissDeleteError();
    // The Google row; a second press while a bind runs does nothing.
    Q_INVOKABLE void startGoogleBind(bool confirmMerge = false);
    QCoro::Task<> googleBind(bool confirmMerge);
    // The merge question's answers ("取消" also drops the kept authorisation).
    Q_INVOKABLE void confirmGoogleMerge();
    Q_INVOKABLE void cancelGoogleMerge();
    // The question went away without an answer.
    Q_INVOKABLE void dismissGoogleMerge();

Q_SIGNALS:
    void accountChanged();
    void soulsChanged();
    void googleMergeChanged();
    void noticeMessageChanged();
    void syncSettingsEnabledChanged();
    void deletionChanged();

protected:
    void load() override;

private:
    [[nodiscard]] AuthManager *manager() const;
    void readGoogleEnabled();
    void setBindingGoogle(bool binding);
    void setNotice(std::optional<QString> text);
    void setDeleting(bool deleting);

    QPointer<StatsStoring> m_stats;
    QPointer<SoulsStoring> m_souls;
    bool m_googleEnabled = false;
    bool m_isBindingGoogle = false;
    std::optional<MergePreview> m_googleMerge;
    std::optional<QString> m_notice;
    bool m_deleting = false;
    std::optional<QString> m_deleteError;
    NotificationObservation m_usageChanges;
    NotificationObservation m_configUpdates;
};
