#pragma once

#include "account/AccountDataServices.h"
#include "announcements/AnnouncementBody.h"
#include "announcements/AnnouncementRecords.h"
#include "announcements/AnnouncementRules.h"
#include "announcements/AnnouncementsProviding.h"

#include <QCoroTask>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class AnnouncementsService;
class NavigationRouting;
class SessionTokenStore;
class Preferences;

// The one announcements centre of the process: the app placement's list, the device's display
// records and the card presented over the main window. It decides when the list is fetched (one
// fetch at a time; unless forced, none while the last successful fetch is younger than 300 s),
// what pops up, what the inbox, the home card and the banner show and what the card's main button
// does, and records every step the user sees or takes (a local record plus a queued event).
//
// Sign-out clears the cached lists, the list and the presented card; a fetch that started before
// a sign-out neither publishes nor caches what it brings. GUI thread.
class AnnouncementsCenter final : public AnnouncementsProviding, public AnnouncementsResetting {
    Q_OBJECT
    // For the views: the presented card's item (empty map: none) and its identity (the item's id).
    Q_PROPERTY(QVariantMap presentedItem READ presentedItemData NOTIFY changed)
    Q_PROPERTY(QString presentedKey READ presentedKey NOTIFY changed)
    // The notifications page's rows, and whether any listed item has a web page.
    Q_PROPERTY(QVariantList inboxRows READ inboxRows NOTIFY changed)
    Q_PROPERTY(bool inboxHasWebsite READ inboxHasWebsite NOTIFY changed)

public:
    enum class EventKind { shown, page, click, dismiss, complete, open };

    struct Presentation {
        AnnouncementItem item;
        AnnouncementPlacement placement = AnnouncementPlacement::app;
        friend bool operator==(const Presentation &, const Presentation &) = default;
    };

    struct PopupDecision {
        std::optional<AnnouncementItem> item;
        bool hasUpgradeForThisVersion = false;
    };

    static constexpr qint64 kFreshSeconds = 300;

    // Unconfigured: no service, disabled, no hosts.
    explicit AnnouncementsCenter(QObject *parent = nullptr);
    ~AnnouncementsCenter() override;

    // The process's centre, created unconfigured on first use.
    [[nodiscard]] static AnnouncementsCenter &shared();

    // The application's wiring: the service over the backend (the token from `tokenStore`, none
    // when it has no valid one), the standard preferences and the default image folder; the
    // deep-link hosts; `isEnabled` unchanged. Publishes the cached list and records; fetches
    // nothing.
    static void makeForApp(const SessionTokenStore &tokenStore, std::function<bool()> isEnabled);

    // Stores the three, publishes the cached app list and the records. Fetches nothing.
    void configure(std::shared_ptr<AnnouncementsService> service, QSet<QString> supportedHosts,
                   std::function<bool()> isEnabled);
    // Where the what's-new version and the onboarding flag are read (the standard preferences
    // when never set).
    void setPreferences(Preferences *preferences) { m_preferences = preferences; }

    [[nodiscard]] const std::optional<AnnouncementList> &list() const { return m_list; }
    [[nodiscard]] const AnnouncementRecords &records() const { return m_records; }
    [[nodiscard]] const std::optional<Presentation> &presented() const { return m_presented; }
    [[nodiscard]] AnnouncementsService *service() const { return m_service.get(); }
    [[nodiscard]] const QSet<QString> &supportedHosts() const { return m_supportedHosts; }

    // --- AnnouncementsProviding
    [[nodiscard]] bool isEnabled() const override;
    [[nodiscard]] bool isPresenting() const override { return m_presented.has_value(); }
    [[nodiscard]] bool sessionPopped() const override { return m_sessionPopped; }
    void setSessionPopped(bool popped) override { m_sessionPopped = popped; }
    QCoro::Task<> presentAppPopupIfNeeded(std::function<bool()> canPresent) override;
    [[nodiscard]] int unreadCount() const override;
    QCoro::Task<> refresh(bool force) override;
    [[nodiscard]] std::optional<AnnouncementItem> homeAnnouncement() const override { return featuredBanner(); }
    [[nodiscard]] std::optional<AnnouncementItem> featuredHomeAnnouncement() const override;
    QCoro::Task<> prefetchHomeImages() override;

    // --- AnnouncementsResetting (sign-out)
    void clearAnnouncements() override;

    // The list, fresh or fetched; none when disabled, without a service or when the fetch failed.
    QCoro::Task<std::optional<AnnouncementList>> refreshList(bool force);
    // A non-forced refresh, then the images of the pop-up candidates (all pages).
    QCoro::Task<std::optional<AnnouncementList>> refreshForPopup();
    [[nodiscard]] PopupDecision popupDecision(const QString &appVersion, const std::optional<QString> &lastWhatsNewSeenVersion,
                                              bool onboardingCompleted, bool blocked, const QDateTime &now) const;
    // Presents the announcement by id (one forced refresh when it is missing or has no pages);
    // false when it cannot. Marks sessionPopped before it waits.
    QCoro::Task<bool> openAnnouncement(std::optional<QString> id);

    [[nodiscard]] AnnouncementPrimaryButton primaryButton(const AnnouncementItem &item, int page) const;
    AnnouncementButtonTarget activatePrimary(int page);
    void completePresented(int page);
    void dismissPresented(int page);
    void record(EventKind kind, const AnnouncementItem &item, AnnouncementPlacement placement, std::optional<qint64> page);

    [[nodiscard]] AnnouncementDecision::Inbox inbox() const;
    void openFromInbox(const AnnouncementItem &item);
    QCoro::Task<> prefetchInboxImages();
    [[nodiscard]] std::optional<AnnouncementItem> featuredBanner() const;
    void markHomeShown(const AnnouncementItem &item, AnnouncementPlacement placement);
    // The link to open (a deep link as the server wrote it, or a web page), or none.
    std::optional<QString> openHomeAnnouncement(const AnnouncementItem &item, AnnouncementPlacement placement);
    [[nodiscard]] std::optional<AnnouncementPrimaryButton> homePrimaryButton(const AnnouncementItem &item) const;

    [[nodiscard]] static QString eventText(EventKind kind);
    // The running version ("0" without one) and the last version whose what's-new card was seen.
    [[nodiscard]] static QString currentAppVersion();
    [[nodiscard]] static std::optional<QString> whatsNewSeenVersion(const Preferences &preferences);

    // --- for the views (AnnouncementsCenterViews.cpp)
    [[nodiscard]] QVariantMap presentedItemData() const;
    [[nodiscard]] QString presentedKey() const { return m_presented ? m_presented->item.id : QString(); }
    [[nodiscard]] QVariantList inboxRows() const;
    [[nodiscard]] bool inboxHasWebsite() const;
    // The item of the list with this "<id>:<revision>" identity, as the banner and card show it.
    Q_INVOKABLE QVariantMap homeItemData(const QString &key, const QString &placement) const;
    // The card: the primary button of a page ({kind, label}), the distinct labels over all pages,
    // its press (opening a web target at once and a deep link 0.2 s later through `router`), the
    // close control, a page change and the website glyph.
    Q_INVOKABLE QVariantMap cardPrimary(int page) const;
    Q_INVOKABLE QStringList cardPrimaryLabels() const;
    // The card's height from its pages' content heights (AnnouncementCardMetrics::cardHeight).
    Q_INVOKABLE double cardHeight(const QVariantList &pageHeights) const;
    Q_INVOKABLE void cardPrimaryTapped(int page, QObject *router);
    Q_INVOKABLE void cardDismissed(int page);
    Q_INVOKABLE void cardPaged(int page);
    Q_INVOKABLE void cardOpenWebsite();
    // The notifications page: appeared (forced refresh, then the inbox images), a row opened, the
    // web link.
    Q_INVOKABLE void notificationsAppeared();
    Q_INVOKABLE void openInboxItem(const QString &id);
    Q_INVOKABLE void openAnnouncementsWebsite();
    // The home card and banner ("home" or "banner"): appeared, tapped, closed.
    Q_INVOKABLE void homeShown(const QString &key, const QString &placement);
    Q_INVOKABLE void homeTapped(const QString &key, const QString &placement, QObject *router);
    Q_INVOKABLE void homeDismissed(const QString &key, const QString &placement);

private:
    [[nodiscard]] bool enabled() const { return m_isEnabled && m_isEnabled(); }
    [[nodiscard]] std::optional<AnnouncementItem> itemById(const QString &id) const;
    [[nodiscard]] std::optional<AnnouncementItem> itemByKey(const QString &key) const;
    void readRecords();
    void present(const AnnouncementItem &item, AnnouncementPlacement placement);
    void prefetchInBackground(QList<AnnouncementItem> items, bool firstPageOnly);
    [[nodiscard]] QVariantMap itemData(const AnnouncementItem &item) const;

    std::optional<AnnouncementList> m_list;
    AnnouncementRecords m_records;
    std::optional<Presentation> m_presented;
    std::shared_ptr<AnnouncementsService> m_service;
    std::function<bool()> m_isEnabled;
    QSet<QString> m_supportedHosts;
    bool m_sessionPopped = false;
    QSet<QString> m_homeShownIds;
    Preferences *m_preferences = nullptr;
    // Sign-outs so far: a fetch that began before the latest one is dropped.
    quint64 m_signOuts = 0;
    struct Flight;
    std::unique_ptr<Flight> m_inflight;
};
