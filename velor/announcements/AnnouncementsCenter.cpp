/*
 * Keeps the app's announcement state: the current list, a snapshot of the local records, and the
 * one card being presented. refreshList() brings in lists, from memory or through the service, and
 * the choosing methods combine list and records to pick a popup, banner, home card or inbox. User
 * actions update the presented card where needed and go through record(), which queues an event,
 * rereads the records and emits changed(). configure() has to supply the service first, since
 * without it nothing is fetched or recorded. Coroutines hold a QPointer or a copy of the service
 * where they go on after a wait, and the m_signOuts counter tells a fetch that its session has
 * ended.
 */
#include "announcements/AnnouncementsCenter.h"

#include "account/SessionTokenStore.h"
#include "announcements/AnnouncementImageCache.h"
#include "announcements/AnnouncementsAPI.h"
#include "announcements/AnnouncementsLocalStore.h"
#include "announcements/AnnouncementsService.h"
#include "announcements/DeepLinkRouter.h"
#include "app/AppConfiguration.h"
#include "app/L10n.h"
#include "app/RootState.h"
#include "core/Async.h"
#include "core/BundleInfo.h"
#include "network/SharedURLSession.h"

#include "platform/preferences/Preferences.h"
#include "platform/time/Clock.h"

#include <QPointer>

#include <algorithm>

// Defined here so that the class itself needs only a pointer to the shared fetch.
struct AnnouncementsCenter::Flight {
    Async::SharedFlight<std::optional<AnnouncementList>> flight;
};

namespace {

// A home card counts as page 1 in its events; other placements, such as the banner, carry no page
// number.
std::optional<qint64> homePage(AnnouncementPlacement placement)
{
    return placement == AnnouncementPlacement::home ? std::optional<qint64>(1) : std::nullopt;
}

bool isNotDone(const AnnouncementItem &item, const AnnouncementRecords &records)
{
    return !AnnouncementEffectiveState::of(item, records).done;
}

} // namespace

AnnouncementsCenter::AnnouncementsCenter(QObject *parent)
    : AnnouncementsProviding(parent), m_inflight(std::make_unique<Flight>())
{
}

// Defaulted here, where Flight is a complete type, because the unique_ptr must be able to delete
// it.
AnnouncementsCenter::~AnnouncementsCenter() = default;

AnnouncementsCenter &AnnouncementsCenter::shared()
{
    static auto *center = new AnnouncementsCenter; // lives for the whole run
    return *center;
}

void AnnouncementsCenter::makeForApp(const SessionTokenStore &tokenStore, std::function<bool()> isEnabled)
{
    AnnouncementsCenter &center = shared();
    // The token provider lives on in the API object after this call returns, so it captures a copy
    // and not the caller's reference. It asks the store again for each request and so follows
    // sign-in and sign-out.
    const SessionTokenStore store = tokenStore;
    auto api = std::make_shared<AnnouncementsAPI>(
        [] { return std::optional<QUrl>(backendBaseURL()); },
        [store]() -> std::optional<QString> {
            try {
                return store.validToken();
            } catch (...) {
                // A token that can't be read counts as signed out and does not stop the request.
                return std::nullopt;
            }
        },
        AnnouncementsAPI::clientIdentity(QStringLiteral("mac"), BundleInfo::shortVersion(), BundleInfo::buildVersion()),
        SharedURLSession::shared());
    auto service = std::make_shared<AnnouncementsService>(
        std::move(api), std::make_shared<AnnouncementsLocalStore>(&Preferences::standard()),
        std::make_shared<AnnouncementImageCache>(AnnouncementImageCache::defaultDirectory()));
    center.configure(std::move(service), DeepLinkRouter::supportedHosts(), std::move(isEnabled));
}

void AnnouncementsCenter::configure(std::shared_ptr<AnnouncementsService> service, QSet<QString> supportedHosts,
                                    std::function<bool()> isEnabled)
{
    m_service = std::move(service);
    m_supportedHosts = std::move(supportedHosts);
    m_isEnabled = std::move(isEnabled);
    // The stored list makes announcements available before the first fetch. The records are read
    // before changed() goes out, so that listeners see both together.
    m_list = m_service ? m_service->store().cachedList(AnnouncementPlacement::app) : std::nullopt;
    readRecords();
    Q_EMIT changed();
}

bool AnnouncementsCenter::isEnabled() const { return enabled(); }

void AnnouncementsCenter::readRecords()
{
    if (!m_service)
        return;
    AnnouncementsLocalStore &store = m_service->store();
    // Holds the store's lock until the copy is made. m_records is a snapshot: later changes in the
    // store show up only after the next call.
    const auto held = store.lock();
    m_records = store.records();
}

// Returns a copy, which stays valid when a refresh replaces the list. With duplicate ids the first
// item wins.
std::optional<AnnouncementItem> AnnouncementsCenter::itemById(const QString &id) const
{
    if (!m_list)
        return std::nullopt;
    for (const AnnouncementItem &item : m_list->items) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

// The key is "<id>:<revision>": "promo:3" finds "promo" only while the list holds revision 3, and
// gives none once the revision has moved on.
std::optional<AnnouncementItem> AnnouncementsCenter::itemByKey(const QString &key) const
{
    if (!m_list)
        return std::nullopt;
    for (const AnnouncementItem &item : m_list->items) {
        if (item.id + QLatin1Char(':') + QString::number(item.revision) == key)
            return item;
    }
    return std::nullopt;
}

QCoro::Task<> AnnouncementsCenter::refresh(bool force)
{
    co_await refreshList(force);
}

// Tries a fresh list in memory, then a fetch already running, then a new fetch. None means
// switched off, not configured, failed, or signed out while this call's own fetch ran.
QCoro::Task<std::optional<AnnouncementList>> AnnouncementsCenter::refreshList(bool force)
{
    if (!enabled() || !m_service)
        co_return std::nullopt;
    if (!force && m_list) {
        if (const std::optional<QDateTime> fetchedAt = m_service->store().fetchedAt(AnnouncementPlacement::app)) {
            // The age is negative when the clock was set back after the fetch, for example fetched
            // at 12:00 and now 11:50. Such a list counts as stale; otherwise it would pass as
            // fresh until the clock caught up.
            const qint64 age = fetchedAt->msecsTo(Clock::shared().now());
            // A copy: QCoro moves from a non-const lvalue given to co_return.
            if (age >= 0 && age < kFreshSeconds * 1000)
                co_return std::optional<AnnouncementList>(m_list);
        }
    }
    if (m_inflight->flight.isRunning()) {
        // Joins the running fetch (forced or not); its creator publishes.
        Async::SharedFlight<std::optional<AnnouncementList>> flight = m_inflight->flight;
        // The lambda only fills the loader's place, since the running fetch supplies the list.
        co_return co_await flight.run([]() -> QCoro::Task<std::optional<AnnouncementList>> { co_return std::nullopt; });
    }
    // Remembers the sign-out count at the start. If it is 4 here and clearAnnouncements() raises
    // it to 5 during the wait, the result belongs to the old session and is neither stored nor
    // returned. The loader gets the same test as a callback.
    const quint64 epoch = m_signOuts;
    const std::shared_ptr<AnnouncementsService> service = m_service;
    QPointer<AnnouncementsCenter> self(this);
    std::optional<AnnouncementList> list = co_await m_inflight->flight.run([service, self, epoch] {
        return service->loadList([self, epoch] { return self && self->m_signOuts == epoch; });
    });
    // Must come before any member is touched, as the object may have been destroyed during the
    // wait.
    if (!self)
        co_return list;
    if (list && m_signOuts == epoch) {
        m_list = list;
        readRecords();
        service->images().prune(list->items);
        QList<AnnouncementItem> homeItems;
        for (const AnnouncementItem &item : list->items) {
            // Only active home items are loaded early, and only their first page, which is the
            // picture featuredHomeAnnouncement() looks for.
            if (item.active && item.home)
                homeItems << item;
        }
        if (!homeItems.isEmpty())
            prefetchInBackground(homeItems, true);
        Q_EMIT changed();
    } else if (m_signOuts != epoch) {
        // The fetch may have succeeded, but the caller must not get a list from the ended session.
        list.reset();
    }
    // Runs after a failed fetch too, so queued events get another try. Calls answered from memory
    // or by joining another fetch return earlier and start no flush.
    Async::spawn(service->flush(), "announcements flush");
    co_return list;
}

void AnnouncementsCenter::prefetchInBackground(QList<AnnouncementItem> items, bool firstPageOnly)
{
    // The coroutine lambda captures nothing and takes everything as parameters: parameters are
    // copied into the coroutine frame, while captures would die with the temporary lambda at the
    // first suspension.
    if (!m_service)
        return;
    // Announced when done: the home card may appear, an open card shows its images.
    Async::spawn([](std::shared_ptr<AnnouncementsService> service, QList<AnnouncementItem> items, bool firstPageOnly,
                    QPointer<AnnouncementsCenter> self) -> QCoro::Task<> {
        co_await service->prefetchImages(std::move(items), firstPageOnly);
        if (self)
            Q_EMIT self->changed();
    }(m_service, std::move(items), firstPageOnly, QPointer<AnnouncementsCenter>(this)),
                 "announcement images");
}

// Waits for the images of all possible popups, every page included, because popupDecision() hands
// the image cache to the choice and would otherwise decide before the pictures are there.
QCoro::Task<std::optional<AnnouncementList>> AnnouncementsCenter::refreshForPopup()
{
    std::optional<AnnouncementList> list = co_await refreshList(false);
    if (list && m_service) {
        QList<AnnouncementItem> candidates;
        for (const AnnouncementItem &item : list->items) {
            if (item.active && item.popup && isNotDone(item, m_records))
                candidates << item;
        }
        const std::shared_ptr<AnnouncementsService> service = m_service;
        co_await service->prefetchImages(std::move(candidates), false);
    }
    co_return list;
}

// Only gathers the inputs and changes nothing, so it can be asked repeatedly. Without a list, a
// service or the feature enabled it returns an empty decision.
AnnouncementsCenter::PopupDecision AnnouncementsCenter::popupDecision(const QString &appVersion,
                                                                      const std::optional<QString> &lastWhatsNewSeenVersion,
                                                                      bool onboardingCompleted, bool blocked,
                                                                      const QDateTime &now) const
{
    if (!enabled() || !m_list || !m_service)
        return {};
    AnnouncementDecision::PopupContext context;
    context.now = now;
    context.appVersion = appVersion;
    context.lastWhatsNewSeenVersion = lastWhatsNewSeenVersion;
    context.onboardingCompleted = onboardingCompleted;
    // A card already on screen blocks a popup just as the caller's own flag does.
    context.blocked = blocked || m_presented.has_value();
    context.sessionPopped = m_sessionPopped;
    context.globalLastPopAt = m_service->store().globalLastPopAt();
    context.minIntervalHours = m_list->settings.minIntervalHours;
    const AnnouncementDecision::PopupChoice choice
        = AnnouncementDecision::popup(m_list->items, m_records, context, m_service->images());
    PopupDecision decision;
    // Passed on even when no item is chosen, so the caller can learn of an upgrade announcement
    // that may not pop up right now.
    decision.hasUpgradeForThisVersion = choice.hasUpgradeForThisVersion;
    if (choice.id)
        decision.item = itemById(*choice.id);
    return decision;
}

QCoro::Task<> AnnouncementsCenter::presentAppPopupIfNeeded(std::function<bool()> canPresent)
{
    QPointer<AnnouncementsCenter> self(this);
    const std::optional<AnnouncementList> list = co_await refreshForPopup();
    // `canPresent` is asked only after the wait, because the app's state may have changed during
    // the fetch. An empty function counts as no.
    if (!self || !list || !canPresent || !canPresent())
        co_return;
    Preferences &preferences = m_preferences ? *m_preferences : Preferences::standard();
    const QString appVersion = currentAppVersion();
    // A missing onboarding value counts as not completed. From here to the presentation nothing is
    // awaited, so the decision is not left to go stale across a suspension.
    const PopupDecision decision
        = popupDecision(appVersion, whatsNewSeenVersion(preferences),
                        preferences.boolValue(RootState::kOnboardingCompletedKey).value_or(false), false,
                        Clock::shared().now());
    if (!decision.item)
        co_return;
    // An upgrade card marks the running version as seen, so a later popupDecision() receives it as
    // lastWhatsNewSeenVersion.
    if (decision.item->trigger.type == QLatin1String("upgrade"))
        preferences.setValue(RootState::kWhatsNewSeenVersionKey, PreferenceValue(appVersion));
    m_sessionPopped = true;
    m_presented = Presentation{*decision.item, AnnouncementPlacement::app};
    Q_EMIT changed();
    record(EventKind::shown, *decision.item, AnnouncementPlacement::app, 1);
}

// Returns true only once a card is presented. None of the popup limits apply here, and a card
// already on screen is replaced.
QCoro::Task<bool> AnnouncementsCenter::openAnnouncement(std::optional<QString> id)
{
    if (!enabled() || !id)
        co_return false;
    // Set before the first wait, so that no automatic popup is chosen while the list or the images
    // are still loading.
    m_sessionPopped = true;
    QPointer<AnnouncementsCenter> self(this);
    std::optional<AnnouncementItem> item = itemById(*id);
    // An item known without pages has nothing to show, so it is looked up again in a forced
    // refresh, just like an unknown id.
    if (!item || item->pages.isEmpty()) {
        const std::optional<AnnouncementList> list = co_await refreshList(true);
        if (!self || !list)
            co_return false;
        // Drops the pageless copy; if the new list no longer has the id, the call ends with false.
        item.reset();
        for (const AnnouncementItem &candidate : list->items) {
            if (candidate.id == *id) {
                item = candidate;
                break;
            }
        }
    }
    if (!item || item->pages.isEmpty())
        co_return false;
    if (m_service) {
        const std::shared_ptr<AnnouncementsService> service = m_service;
        co_await service->prefetchImages({*item}, false);
        if (!self)
            co_return false;
    }
    m_sessionPopped = true;
    m_presented = Presentation{*item, AnnouncementPlacement::app};
    Q_EMIT changed();
    record(EventKind::open, *item, AnnouncementPlacement::app, 1);
    co_return true;
}

// `page` counts from 0: with three pages, 0 and 1 give `next`, and 2 gives the closing button. An
// item without pages goes straight to the closing button.
AnnouncementPrimaryButton AnnouncementsCenter::primaryButton(const AnnouncementItem &item, int page) const
{
    if (page < item.pages.size() - 1)
        return {AnnouncementPrimaryButton::Kind::next, {}, AnnouncementButtonTarget::dismissOnly()};
    if (item.button && !item.button->label.trimmed().isEmpty()) {
        const AnnouncementButtonTarget target(item.button->url, m_supportedHosts);
        // The target leads nowhere, so the configured label is left out and the button only
        // confirms.
        if (target.kind() == AnnouncementButtonTarget::Kind::dismissOnly)
            return {AnnouncementPrimaryButton::Kind::gotIt, {}, target};
        return {AnnouncementPrimaryButton::Kind::configured, item.button->label, target};
    }
    return {AnnouncementPrimaryButton::Kind::done, {}, AnnouncementButtonTarget::dismissOnly()};
}

// Closes the card and returns the target for the caller to follow. It does not check whether more
// pages come, so a press on a `next` button must not end up here.
AnnouncementButtonTarget AnnouncementsCenter::activatePrimary(int page)
{
    if (!m_presented)
        return AnnouncementButtonTarget::dismissOnly();
    // Copied because the item and placement are still needed for the event after m_presented is
    // cleared.
    const Presentation presentation = *m_presented;
    const AnnouncementButtonTarget target(
        presentation.item.button ? presentation.item.button->url : std::nullopt, m_supportedHosts);
    m_presented.reset();
    Q_EMIT changed();
    // A button that leads somewhere is recorded as a click, one that only closes as complete.
    // Events count pages from 1, so page index 2 is recorded as 3.
    record(target.kind() == AnnouncementButtonTarget::Kind::dismissOnly ? EventKind::complete : EventKind::click,
           presentation.item, presentation.placement, page + 1);
    return target;
}

void AnnouncementsCenter::completePresented(int page)
{
    // The first close clears m_presented, so a second call for the same card records nothing.
    if (!m_presented)
        return;
    const Presentation presentation = *m_presented;
    m_presented.reset();
    Q_EMIT changed();
    record(EventKind::complete, presentation.item, presentation.placement, page + 1);
}

// Differs from completePresented() only in the event: the user left the card instead of finishing
// it.
void AnnouncementsCenter::dismissPresented(int page)
{
    if (!m_presented)
        return;
    const Presentation presentation = *m_presented;
    m_presented.reset();
    Q_EMIT changed();
    record(EventKind::dismiss, presentation.item, presentation.placement, page + 1);
}

QString AnnouncementsCenter::eventText(EventKind kind)
{
    switch (kind) {
    case EventKind::shown: return AnnouncementEventType::shown;
    case EventKind::page: return AnnouncementEventType::page;
    case EventKind::click: return AnnouncementEventType::click;
    case EventKind::dismiss: return AnnouncementEventType::dismiss;
    case EventKind::complete: return AnnouncementEventType::complete;
    case EventKind::open: return AnnouncementEventType::open;
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new kind lacks a case.
    return {};
}

void AnnouncementsCenter::record(EventKind kind, const AnnouncementItem &item, AnnouncementPlacement placement,
                                 std::optional<qint64> page)
{
    if (!m_service)
        return;
    // The ids of the current list go to the service with each event; with no list loaded the set
    // is empty.
    QSet<QString> keeping;
    if (m_list) {
        for (const AnnouncementItem &listed : m_list->items)
            keeping.insert(listed.id);
    }
    m_service->enqueue(eventText(kind), item, placement, page, keeping);
    // Reread after queuing, so that whatever the service stored for this event is in m_records
    // when changed() goes out. Callers that closed or opened a card have emitted once already;
    // this second signal brings the updated records.
    readRecords();
    Q_EMIT changed();
}

AnnouncementDecision::Inbox AnnouncementsCenter::inbox() const
{
    return AnnouncementDecision::inbox(m_list ? m_list->items : QList<AnnouncementItem>(), m_records);
}

// Works out the whole inbox on each call, so the count always matches the current list and
// records.
int AnnouncementsCenter::unreadCount() const
{
    return int(inbox().unread.size());
}

// Records nothing; the caller adds the event that fits. A card opened by hand also uses up the
// automatic popup of this session.
void AnnouncementsCenter::present(const AnnouncementItem &item, AnnouncementPlacement placement)
{
    m_sessionPopped = true;
    m_presented = Presentation{item, placement};
    Q_EMIT changed();
}

void AnnouncementsCenter::openFromInbox(const AnnouncementItem &item)
{
    // Without pages there is no card to present, yet the item still counts as opened, with no page
    // number.
    if (item.pages.isEmpty()) {
        record(EventKind::open, item, AnnouncementPlacement::inbox, std::nullopt);
        return;
    }
    present(item, AnnouncementPlacement::inbox);
    record(EventKind::open, item, AnnouncementPlacement::inbox, 1);
    // The card is already open while its images load; the changed() at the end of the download
    // lets it show them. openAnnouncement() instead waits for the images first.
    prefetchInBackground({item}, false);
}

QCoro::Task<> AnnouncementsCenter::prefetchInboxImages()
{
    QList<AnnouncementItem> withImages;
    for (const AnnouncementItem &item : inbox().items) {
        // The first page's image decides whether an item is taken, but the images of all its pages
        // are then requested.
        if (!item.pages.isEmpty() && item.pages.constFirst().image)
            withImages << item;
    }
    QPointer<AnnouncementsCenter> self(this);
    if (m_service) {
        const std::shared_ptr<AnnouncementsService> service = m_service;
        co_await service->prefetchImages(std::move(withImages), false);
    }
    if (self)
        Q_EMIT self->changed();
}

std::optional<AnnouncementItem> AnnouncementsCenter::featuredBanner() const
{
    if (!enabled() || !m_list)
        return std::nullopt;
    // Points into m_list, which stays unchanged while this method runs; the result is a copy.
    QList<const AnnouncementItem *> candidates;
    for (const AnnouncementItem &item : m_list->items) {
        if (item.active && item.banner && isNotDone(item, m_records))
            candidates << &item;
    }
    sortByPriority(candidates);
    return candidates.isEmpty() ? std::nullopt : itemById(candidates.constFirst()->id);
}

std::optional<AnnouncementItem> AnnouncementsCenter::featuredHomeAnnouncement() const
{
    if (!enabled() || !m_list || !m_service)
        return std::nullopt;
    const std::optional<AnnouncementItem> banner = featuredBanner();
    QList<const AnnouncementItem *> candidates;
    for (const AnnouncementItem &item : m_list->items) {
        // Leaves out the item shown as banner, so one announcement does not take both places.
        if (item.active && item.home && !(banner && item.id == banner->id) && isNotDone(item, m_records))
            candidates << &item;
    }
    // In priority order, the first whose picture is in the cache: the file system is asked only
    // until one is found.
    sortByPriority(candidates);
    for (const AnnouncementItem *item : std::as_const(candidates)) {
        // An item without a first-page picture can be shown at once; one with a picture has to
        // wait until it is cached. If A ranks above B but its picture is missing, B is returned,
        // and A takes over when asked again after the download.
        if (item->pages.isEmpty() || !item->pages.constFirst().image
            || m_service->images().cachedFilePath(*item->pages.constFirst().image))
            return itemById(item->id);
    }
    return std::nullopt;
}

// Also covers a list that is still fresh, for which refreshList() starts no download of its own.
// Items already done are skipped.
QCoro::Task<> AnnouncementsCenter::prefetchHomeImages()
{
    QPointer<AnnouncementsCenter> self(this);
    const std::optional<AnnouncementList> list = co_await refreshList(false);
    if (!self || !list)
        co_return;
    QList<AnnouncementItem> homeItems;
    for (const AnnouncementItem &item : list->items) {
        if (item.active && item.home && isNotDone(item, m_records))
            homeItems << item;
    }
    if (homeItems.isEmpty())
        co_return;
    if (m_service) {
        const std::shared_ptr<AnnouncementsService> service = m_service;
        co_await service->prefetchImages(std::move(homeItems), true);
    }
    if (self)
        Q_EMIT self->changed();
}

void AnnouncementsCenter::markHomeShown(const AnnouncementItem &item, AnnouncementPlacement placement)
{
    // One shown event per placement, revision and id for as long as this object lives: revision 4
    // of an item counts again after revision 3, and so does the same item in another placement.
    const QString key = AnnouncementPlacements::text(placement) + QLatin1Char(':') + QString::number(item.revision)
                        + QLatin1Char(':') + item.id;
    if (m_homeShownIds.contains(key))
        return;
    // Inserted before record(), because record() emits changed(), and a listener that redraws may
    // call this method again for the same item.
    m_homeShownIds.insert(key);
    record(EventKind::shown, item, placement, homePage(placement));
}

// Returns the address the caller should open, or none when the card is shown in the app or there
// is nothing to open. The click is recorded in each case.
std::optional<QString> AnnouncementsCenter::openHomeAnnouncement(const AnnouncementItem &item, AnnouncementPlacement placement)
{
    record(EventKind::click, item, placement, homePage(placement));
    if (placement == AnnouncementPlacement::banner) {
        const std::optional<AnnouncementPrimaryButton> primary = homePrimaryButton(item);
        // `configured` is returned only for an item that has a button, so item.button can be
        // dereferenced below.
        if (primary && primary->kind == AnnouncementPrimaryButton::Kind::configured
            && primary->target.kind() != AnnouncementButtonTarget::Kind::dismissOnly)
            return item.button->url.value_or(QString()).trimmed();
    }
    // A website takes precedence over the item's own pages.
    if (item.website)
        return announcementWebURL(item.id, L10n::currentLanguage()).toString();
    // A card already on screen is not replaced. The new one is presented under the app placement,
    // so its later events count there and not under home or banner.
    if (!m_presented && !item.pages.isEmpty()) {
        present(item, AnnouncementPlacement::app);
        prefetchInBackground({item}, false);
    }
    return std::nullopt;
}

// Unlike primaryButton() it knows no pages: a button that leads nowhere falls through, and `done`
// then means that the item's pages or website can be opened. None means there is nothing behind
// the item.
std::optional<AnnouncementPrimaryButton> AnnouncementsCenter::homePrimaryButton(const AnnouncementItem &item) const
{
    if (item.button && !item.button->label.trimmed().isEmpty()) {
        const AnnouncementButtonTarget target(item.button->url, m_supportedHosts);
        if (target.kind() != AnnouncementButtonTarget::Kind::dismissOnly)
            return AnnouncementPrimaryButton{AnnouncementPrimaryButton::Kind::configured, item.button->label, target};
    }
    if (!item.pages.isEmpty() || item.website)
        return AnnouncementPrimaryButton{AnnouncementPrimaryButton::Kind::done, {}, AnnouncementButtonTarget::dismissOnly()};
    return std::nullopt;
}

void AnnouncementsCenter::clearAnnouncements()
{
    // Makes a fetch still running discard its result; otherwise the old session's list would
    // return after being cleared. The lists go from both the store and memory, while m_records
    // stays as it is.
    ++m_signOuts;
    if (m_service)
        m_service->store().clearCachedLists();
    m_list.reset();
    m_presented.reset();
    Q_EMIT changed();
}

QString AnnouncementsCenter::currentAppVersion()
{
    // An unknown version becomes "0", so the popup decision still gets a version text.
    return BundleInfo::shortVersion().value_or(QStringLiteral("0"));
}

std::optional<QString> AnnouncementsCenter::whatsNewSeenVersion(const Preferences &preferences)
{
    return preferences.stringValue(RootState::kWhatsNewSeenVersionKey);
}
