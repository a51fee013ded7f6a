#pragma once

#include "platform/notifications/NotificationCenter.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>

class AnnouncementsProviding;
class AuthManaging;
class NavigationRouter;
class RootState;
class ShortcutManaging;
class StatsStoring;
class Updating;

// The dashboard's view model (DashboardView.qml): the figures of the statistics store as the
// cards show them, the shortcuts card's rows, the announcement slots, the version line and the
// actions of the page. Created by the page over the main window's root state; from the moment it
// has both it refreshes the statistics (with the intro tip), again on every sign-in change and on
// every "VelorMacUsageDidChange", as long as it lives. Texts are worked out in the current
// language each time they are read. GUI thread.
class DashboardModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject *rootState READ rootState WRITE setRootState NOTIFY rootStateChanged)
    // True once the root state is there and its figures are shown: changes from then on animate
    // (the figures the page opens with do not count up or fill in).
    Q_PROPERTY(bool animatesChanges READ animatesChanges NOTIFY animatesChangesChanged)

    // The live-voice card, unless the server switches "voiceAgent" off.
    Q_PROPERTY(bool showsLiveVoiceCard READ showsLiveVoiceCard NOTIFY figuresChanged)
    // The usage overview: the all-time total (for the count-up) and the three tiles' values.
    Q_PROPERTY(double totalCharacters READ totalCharacters NOTIFY figuresChanged)
    Q_PROPERTY(QString dictateTimeText READ dictateTimeText NOTIFY figuresChanged)
    Q_PROPERTY(QString savedTimeText READ savedTimeText NOTIFY figuresChanged)
    Q_PROPERTY(QString speedText READ speedText NOTIFY figuresChanged)
    // The quota card: "unlimited", "syncing" (no record yet) or "limited"; the used counts of the
    // unlimited summary; today's and this week's "used / limit" and bar of a limited account.
    Q_PROPERTY(QString quotaState READ quotaState NOTIFY figuresChanged)
    Q_PROPERTY(double dailyUsed READ dailyUsed NOTIFY figuresChanged)
    Q_PROPERTY(double weeklyUsed READ weeklyUsed NOTIFY figuresChanged)
    Q_PROPERTY(QString dailyUsageText READ dailyUsageText NOTIFY figuresChanged)
    Q_PROPERTY(QString weeklyUsageText READ weeklyUsageText NOTIFY figuresChanged)
    Q_PROPERTY(double dailyRatio READ dailyRatio NOTIFY figuresChanged)
    Q_PROPERTY(double weeklyRatio READ weeklyRatio NOTIFY figuresChanged)
    // The shortcuts card: [{action, title, keycaps, keysName}] in order; `keycaps` is empty for an
    // action without a binding, `keysName` the binding's long name.
    Q_PROPERTY(QVariantList shortcutRows READ shortcutRows NOTIFY shortcutsChanged)
    // The banner and the featured card: "<id>:<revision>", empty for none (a new revision is a new
    // identity, so its view is built afresh).
    Q_PROPERTY(QString bannerKey READ bannerKey NOTIFY announcementsChanged)
    Q_PROPERTY(QString featuredKey READ featuredKey NOTIFY announcementsChanged)
    // "Velor 1.4.2 (318)".
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    // A sheet the page opened and that has not been closed yet.
    Q_PROPERTY(bool showingInsights READ showingInsights NOTIFY sheetsChanged)
    Q_PROPERTY(bool showTutorial READ showTutorial NOTIFY sheetsChanged)

public:
    explicit DashboardModel(QObject *parent = nullptr);
    ~DashboardModel() override;

    [[nodiscard]] QObject *rootState() const;
    void setRootState(QObject *rootState);

    [[nodiscard]] bool animatesChanges() const { return m_animatesChanges; }
    [[nodiscard]] bool showsLiveVoiceCard() const;
    [[nodiscard]] double totalCharacters() const;
    [[nodiscard]] QString dictateTimeText() const;
    [[nodiscard]] QString savedTimeText() const;
    [[nodiscard]] QString speedText() const;
    [[nodiscard]] QString quotaState() const;
    [[nodiscard]] double dailyUsed() const;
    [[nodiscard]] double weeklyUsed() const;
    [[nodiscard]] QString dailyUsageText() const;
    [[nodiscard]] QString weeklyUsageText() const;
    [[nodiscard]] double dailyRatio() const;
    [[nodiscard]] double weeklyRatio() const;
    [[nodiscard]] QVariantList shortcutRows() const;
    [[nodiscard]] QString bannerKey() const;
    [[nodiscard]] QString featuredKey() const;
    [[nodiscard]] QString versionLine() const;
    [[nodiscard]] bool showingInsights() const { return m_showingInsights; }
    [[nodiscard]] bool showTutorial() const { return m_showTutorial; }

    // The intro tip (with the dictate binding's name, while no voice round runs and no sheet is
    // over the window: it waits for the consent and onboarding sheets to go), then the
    // statistics: refreshed while someone is signed in, forgotten otherwise.
    QCoro::Task<> refresh();

    // The live-voice card: stops a running round, releases the warm dictation engine, then shows
    // the voice dialog (which stays as it is when it is open already).
    Q_INVOKABLE void openVoiceDialog();
    // The quick-start card and the share button: their sheets.
    Q_INVOKABLE void openTutorial();
    Q_INVOKABLE void shareUsage();
    // The shortcuts card's button: the settings page.
    Q_INVOKABLE void openShortcutSettings();
    // The footer's "检查更新".
    Q_INVOKABLE void checkForUpdates();
    // The count-up total's text for a number it runs through.
    Q_INVOKABLE QString charactersText(double characters) const;
    // DashboardView::footerGeometry as {left, right, inset, width}; `railFrame` is a rect, or
    // null before the rail reported one.
    Q_INVOKABLE QVariantMap footerGeometry(double width, double scrollerWidth, const QVariant &railFrame) const;

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void rootStateChanged();
    void animatesChangesChanged();
    void figuresChanged();
    void shortcutsChanged();
    void announcementsChanged();
    void sheetsChanged();

private:
    void wire();
    void followChanges();
    void appearIfReady();
    void startRefresh();
    void offerIntroTip();
    void setShowingInsights(bool showing);
    void setShowTutorial(bool showing);

    QPointer<RootState> m_root;
    QPointer<AuthManaging> m_auth;
    QPointer<StatsStoring> m_stats;
    QPointer<NavigationRouter> m_router;
    QPointer<AnnouncementsProviding> m_announcements;
    QPointer<Updating> m_updater;
    QPointer<ShortcutManaging> m_shortcuts;
    NotificationObservation m_usageObservation;
    QMetaObject::Connection m_rootChanges;
    // The intro tip was held back by a sheet over the window.
    bool m_introTipWaiting = false;
    bool m_complete = false;
    bool m_appeared = false;
    bool m_animatesChanges = false;
    bool m_showingInsights = false;
    bool m_showTutorial = false;
};
