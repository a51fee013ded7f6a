// The announcements centre as its views see it: items as QML maps and the views' actions.

#include "announcements/AnnouncementCardMetrics.h"
#include "announcements/AnnouncementImageCache.h"
#include "announcements/AnnouncementsCenter.h"
#include "announcements/AnnouncementsService.h"
#include "announcements/DeepLinkRouter.h"
#include "app/AppLanguage.h"
#include "app/L10n.h"
#include "app/LinkOpener.h"
#include "core/Async.h"
#include "window/NavigationRouter.h"

#include "platform/time/Clock.h"
#include "platform/time/Scheduler.h"

#include <QPointer>

namespace {

// A deep link is followed once the card has closed.
constexpr std::chrono::milliseconds kDeepLinkDelay{200};

// Gives none both for text that names no placement and for a placement other than home or banner,
// such as the app one. The home handlers below then do nothing, so a view cannot record a step
// under a placement it does not own.
std::optional<AnnouncementPlacement> homePlacement(const QString &text)
{
    const std::optional<AnnouncementPlacement> placement = AnnouncementPlacements::fromText(text);
    if (placement == AnnouncementPlacement::home || placement == AnnouncementPlacement::banner)
        return placement;
    return std::nullopt;
}

// These strings are what cardPrimary hands to the views as "kind", so a changed spelling here
// changes the values the views receive. The switch has no default, which lets the compiler warn
// about an unhandled new kind.
QString primaryKindText(AnnouncementPrimaryButton::Kind kind)
{
    switch (kind) {
    case AnnouncementPrimaryButton::Kind::configured: return QStringLiteral("configured");
    case AnnouncementPrimaryButton::Kind::next: return QStringLiteral("next");
    case AnnouncementPrimaryButton::Kind::done: return QStringLiteral("done");
    case AnnouncementPrimaryButton::Kind::gotIt: return QStringLiteral("gotIt");
    }
    return {};
}

// Only a configured button brings its own label from the item; the labels of the other kinds are
// translated at the time of the call.
QString primaryLabel(const AnnouncementPrimaryButton &primary)
{
    switch (primary.kind) {
    case AnnouncementPrimaryButton::Kind::configured: return primary.label;
    case AnnouncementPrimaryButton::Kind::next: return L10n::format(QStringLiteral("下一页"));
    case AnnouncementPrimaryButton::Kind::done: return L10n::format(QStringLiteral("完成"));
    case AnnouncementPrimaryButton::Kind::gotIt: return L10n::format(QStringLiteral("知道了"));
    }
    return {};
}

// The deep link or web page of a link the views open: deep links through the router, anything
// else in the browser (which refuses what is not https).
void follow(const QString &link, QObject *routerObject)
{
    // The scheme is compared in lower case, so a link written with "VELOR" is also handled as a
    // deep link.
    if (announcementLinkScheme(link).toLower() == QLatin1String("velor")) {
        // A deep link without a usable NavigationRouter opens nothing. The return below applies
        // either way, so such a link never falls through to the browser.
        if (auto *router = qobject_cast<NavigationRouter *>(routerObject))
            DeepLinkRouter::openDeepLink(link, *router);
        return;
    }
    LinkOpener::shared().open(QUrl(link), QStringLiteral("announcements"));
}

} // namespace

// Builds the map without starting any download: image sources come only from files already in the
// image cache. A page whose image is not cached has "hasImage" true with an empty "imageSource",
// which differs from a page without an image.
QVariantMap AnnouncementsCenter::itemData(const AnnouncementItem &item) const
{
    // Without a service there is no cache to ask, and every image source comes out empty.
    const AnnouncementImageCache *images = m_service ? &m_service->images() : nullptr;
    const auto source = [images](const AnnouncementItem::Image &image) {
        const std::optional<QString> path = images ? images->cachedFilePath(image) : std::nullopt;
        return path ? QUrl::fromLocalFile(*path).toString() : QString();
    };
    QVariantList pages;
    for (const AnnouncementItem::Page &page : item.pages) {
        // A page without an image still gets a ratio, 1.6, so the views always read a number here.
        pages << QVariantMap{{QStringLiteral("title"), page.title},
                             {QStringLiteral("body"), AnnouncementBody::richText(page.body)},
                             {QStringLiteral("hasImage"), page.image.has_value()},
                             {QStringLiteral("imageSource"), page.image ? source(*page.image) : QString()},
                             {QStringLiteral("imageRatio"),
                              page.image ? AnnouncementCardMetrics::pageImageRatio(*page.image) : 1.6}};
    }
    // Points into the caller's item, which stays unchanged for the whole call. It is null when the
    // item has no pages, hence the check before the image is read.
    const AnnouncementItem::Page *first = item.pages.isEmpty() ? nullptr : &item.pages.constFirst();
    const bool firstImage = first && first->image;
    const QString summary = item.summaryText();
    QString action;
    // A button of any kind but configured gets the general "learn more" label; with no button the
    // action stays empty.
    if (const std::optional<AnnouncementPrimaryButton> primary = homePrimaryButton(item))
        action = primary->kind == AnnouncementPrimaryButton::Kind::configured ? primary->label
                                                                             : L10n::format(QStringLiteral("了解更多"));
    const std::optional<QDateTime> published = parseAnnouncementDate(item.publishedAt);
    // Any kind other than "feature" gets the notice badge, including a kind this code does not
    // know.
    const QString kindBadge = item.kind == QLatin1String("feature")
                                  ? L10n::format(QStringLiteral("新功能"))
                                  : L10n::format(QStringLiteral("通知"), {}, QStringLiteral("公告类型"));
    // The key joins id and revision, so id "a1" at revision 3 gives "a1:3" and a new revision
    // gives a new key. The summary is left empty when it equals the title, which keeps the same
    // text from showing twice. The date is empty when the published time cannot be parsed.
    return {{QStringLiteral("id"), item.id},
            {QStringLiteral("key"), item.id + QLatin1Char(':') + QString::number(item.revision)},
            {QStringLiteral("title"), item.title},
            {QStringLiteral("summary"), summary != item.title ? summary : QString()},
            {QStringLiteral("feature"), item.kind == QLatin1String("feature")},
            {QStringLiteral("kindBadge"), kindBadge},
            {QStringLiteral("date"), published ? announcementRowDate(*published, Clock::shared().now(),
                                                                     AppLanguages::code(L10n::currentLanguage()))
                                               : QString()},
            {QStringLiteral("website"), item.website},
            {QStringLiteral("pages"), pages},
            {QStringLiteral("cardWidth"), AnnouncementCardMetrics::cardWidth(item)},
            {QStringLiteral("firstImage"), firstImage},
            {QStringLiteral("firstImageSource"), firstImage ? source(*first->image) : QString()},
            {QStringLiteral("homeImageRatio"), firstImage ? AnnouncementCardMetrics::homeImageRatio(*first->image) : 1.6},
            {QStringLiteral("homeAction"), action}};
}

QVariantMap AnnouncementsCenter::presentedItemData() const
{
    return m_presented ? itemData(m_presented->item) : QVariantMap();
}

QVariantList AnnouncementsCenter::inboxRows() const
{
    // Rows and unread marks come from one inbox() result, so they describe the same state.
    const AnnouncementDecision::Inbox current = inbox();
    QVariantList rows;
    for (const AnnouncementItem &item : current.items) {
        QVariantMap row = itemData(item);
        row.insert(QStringLiteral("unread"), current.unread.contains(item.id));
        rows << row;
    }
    return rows;
}

bool AnnouncementsCenter::inboxHasWebsite() const
{
    // Kept in a local because inbox() returns a new value on each call, and both iterators must
    // come from the same list.
    const QList<AnnouncementItem> items = inbox().items;
    return std::any_of(items.cbegin(), items.cend(), [](const AnnouncementItem &item) { return item.website; });
}

// The placement is not used: the home card and the banner get the same map.
QVariantMap AnnouncementsCenter::homeItemData(const QString &key, const QString &) const
{
    const std::optional<AnnouncementItem> item = itemByKey(key);
    return item ? itemData(*item) : QVariantMap();
}

QVariantMap AnnouncementsCenter::cardPrimary(int page) const
{
    if (!m_presented)
        return {};
    const AnnouncementPrimaryButton primary = primaryButton(m_presented->item, page);
    return {{QStringLiteral("kind"), primaryKindText(primary.kind)}, {QStringLiteral("label"), primaryLabel(primary)}};
}

// Labels keep the order in which they first appear. Pages labelled Next, Next and Done give the
// two entries Next and Done.
QStringList AnnouncementsCenter::cardPrimaryLabels() const
{
    QStringList labels;
    if (!m_presented)
        return labels;
    for (int page = 0; page < m_presented->item.pages.size(); ++page) {
        const QString label = primaryLabel(primaryButton(m_presented->item, page));
        if (!labels.contains(label))
            labels << label;
    }
    return labels;
}

void AnnouncementsCenter::cardPrimaryTapped(int page, QObject *router)
{
    if (!m_presented)
        return;
    // A copy, because the calls below can end the presentation and clear m_presented, while the
    // item's button is still read afterwards.
    const AnnouncementItem item = m_presented->item;
    const AnnouncementPrimaryButton primary = primaryButton(item, page);
    if (primary.kind != AnnouncementPrimaryButton::Kind::configured) {
        // "next" is the card's own step; the others end the presentation.
        if (primary.kind != AnnouncementPrimaryButton::Kind::next)
            completePresented(page);
        return;
    }
    // Runs before anything is opened. A web target then opens at once, a deep link waits for the
    // delay, and any other target opens nothing.
    const AnnouncementButtonTarget target = activatePrimary(page);
    if (target.kind() == AnnouncementButtonTarget::Kind::web) {
        LinkOpener::shared().open(target.url(), QStringLiteral("announcements"));
    } else if (target.kind() == AnnouncementButtonTarget::Kind::deepLink && item.button && item.button->url) {
        // Captures the link and the router: it runs though the card is gone by then.
        const QString link = item.button->url->trimmed();
        // Becomes null if the router is destroyed during the 200 ms, in which case the link is
        // dropped.
        QPointer<QObject> routerObject(router);
        Scheduler::shared().after(kDeepLinkDelay, router, [link, routerObject] {
            if (routerObject)
                follow(link, routerObject);
        });
    }
}

void AnnouncementsCenter::cardDismissed(int page) { dismissPresented(page); }

void AnnouncementsCenter::cardPaged(int page)
{
    // Views count pages from 0 and events from 1, so moving to the second page (index 1) is
    // recorded as page 2.
    if (m_presented)
        record(EventKind::page, m_presented->item, m_presented->placement, page + 1);
}

void AnnouncementsCenter::cardOpenWebsite()
{
    if (m_presented)
        LinkOpener::shared().open(announcementWebURL(m_presented->item.id, L10n::currentLanguage()), QStringLiteral("announcements"));
}

void AnnouncementsCenter::notificationsAppeared()
{
    // The lambda captures nothing and takes the guarded pointer as a parameter. The closure is a
    // temporary that is gone once this statement ends, while parameters are copied into the
    // coroutine's frame and survive its suspensions.
    Async::spawn(
        [](QPointer<AnnouncementsCenter> self) -> QCoro::Task<> {
            if (!self)
                co_return;
            // Forced, so the 300 s freshness rule does not hold it back. The result is ignored:
            // the image step below runs after a failed fetch too.
            co_await self->refreshList(true);
            // Checked again because the centre may have been destroyed while the fetch was
            // awaited.
            if (self)
                co_await self->prefetchInboxImages();
        }(QPointer<AnnouncementsCenter>(this)),
        "notifications page refresh");
}

void AnnouncementsCenter::openInboxItem(const QString &id)
{
    // The loop walks its own inbox result, so the item stays valid while openFromInbox changes the
    // centre's state. An id that is not in the inbox does nothing.
    for (const AnnouncementItem &item : inbox().items) {
        if (item.id == id) {
            openFromInbox(item);
            return;
        }
    }
}

void AnnouncementsCenter::openAnnouncementsWebsite()
{
    LinkOpener::shared().open(L10n::webURL(QStringLiteral("/announcements"), L10n::currentLanguage()), QStringLiteral("announcements"));
}

void AnnouncementsCenter::homeShown(const QString &key, const QString &placement)
{
    // The key includes the revision, so a view still showing a revision that has left the list
    // records nothing.
    const std::optional<AnnouncementItem> item = itemByKey(key);
    if (const std::optional<AnnouncementPlacement> where = homePlacement(placement); item && where)
        markHomeShown(*item, *where);
}

void AnnouncementsCenter::homeTapped(const QString &key, const QString &placement, QObject *router)
{
    const std::optional<AnnouncementItem> item = itemByKey(key);
    const std::optional<AnnouncementPlacement> where = homePlacement(placement);
    if (!item || !where)
        return;
    // Followed at once, unlike the card's deep link, since no presented card has to close first.
    if (const std::optional<QString> link = openHomeAnnouncement(*item, *where))
        follow(*link, router);
}

void AnnouncementsCenter::homeDismissed(const QString &key, const QString &placement)
{
    const std::optional<AnnouncementItem> item = itemByKey(key);
    // A dismissed home card is recorded with page 1, a dismissed banner with no page.
    if (const std::optional<AnnouncementPlacement> where = homePlacement(placement); item && where)
        record(EventKind::dismiss, *item, *where, *where == AnnouncementPlacement::home ? std::optional<qint64>(1) : std::nullopt);
}

// A value that is not a number converts to 0 but still takes its place, so the metrics get one
// height per entry passed in.
double AnnouncementsCenter::cardHeight(const QVariantList &pageHeights) const
{
    QList<double> heights;
    for (const QVariant &height : pageHeights)
        heights << height.toDouble();
    return AnnouncementCardMetrics::cardHeight(heights);
}
