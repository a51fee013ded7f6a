// The announcement views over the real centre: the card's height and the home card's picture
// ratios as tables, the image view's cache, the card's appearance, the banner and home card, and
// screenshots of each view, light and dark, in English and simplified Chinese
// (build-test/screenshots/announcements/). On a private X server (a child process), xdotool's
// keys and clicks drive the card.

#include "announcements/AnnouncementCardMetrics.h"
#include "announcements/AnnouncementImageCache.h"
#include "announcements/AnnouncementsCenter.h"
#include "announcements/AnnouncementsService.h"
#include "announcements/DeepLinkRouter.h"
#include "announcements/AnnouncementImageView.h"
#include "app/AppAppearance.h"
#include "window/NavigationRouter.h"

#include "platform/preferences/Preferences.h"

#include "fakes/FakeTime.h"
#include "fakes/RecordingUrlOpener.h"
#include "fakes/ScriptedAnnouncementsAPI.h"
#include "support/L10nScope.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestImages.h"
#include "support/TestRegistry.h"
#include "support/X11Child.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

using QuickItems::findItem;
using TestImages::pngBytes;

namespace {

// Under the build directory, fixed when the tests are compiled, so the pictures land in the same
// place whatever the working directory is.
const QString kShots = QStringLiteral(VELOR_BINARY_DIR "/screenshots/announcements");
// The environment variable that tells the X11 child class it was started by its parent test.
// Without it the child class skips itself.
const char *const kChildFlag = "VELOR_ANNOUNCEMENTS_X11_CHILD";
// An upper limit, not a delay: the waits return as soon as their condition holds, so a large value
// costs time only when something fails.
constexpr int kBoundMs = 60'000;

// One window serves all the tests, and "view" picks what it shows. The notifications page exists
// only while its Loader is active, so its own fetch starts with that view. The home views stay
// hidden until a test sets their itemKey. The card host is declared last and fills the window,
// which puts the card above either view.
const QByteArray kWindow = R"(
import QtQuick
import Velor
Window {
    id: window
    required property QtObject testCenter
    required property QtObject testRouter
    property string view: "card"
    width: 760; height: 720; visible: true
    color: VelorPalette.windowBackground
    Loader {
        anchors.fill: parent
        active: window.view === "notifications"
        sourceComponent: NotificationsView { objectName: "page"; announcements: window.testCenter }
    }
    Column {
        visible: window.view === "home"
        x: 24; y: 24; spacing: 24
        HomeAnnouncementBanner {
            objectName: "banner"; width: 600
            itemKey: ""; center: window.testCenter; router: window.testRouter
            visible: itemKey.length > 0
        }
        HomeAnnouncementCard {
            objectName: "homeCard"; width: 204
            itemKey: ""; center: window.testCenter
            visible: itemKey.length > 0
        }
        // The home page's notice of its announcements' links (DashboardView's).
        LinkFailureNotice { objectName: "homeNotice"; place: "announcements"; width: 600 }
    }
    AnnouncementCardHost { anchors.fill: parent; center: window.testCenter; router: window.testRouter }
}
)";

// Pages are numbered from 1 in their titles, as in the recorded events. The body mixes Markdown
// with an HTML tag that is meant to show as text. No page has a picture until a test adds one.
AnnouncementItem item(const QString &id, int pages)
{
    AnnouncementItem value;
    value.id = id;
    value.title = QStringLiteral("Title of %1").arg(id);
    value.publishedAt = QStringLiteral("2025-03-04T08:00:00Z");
    for (int n = 0; n < pages; ++n)
        value.pages.append({std::nullopt, QStringLiteral("Page %1: what changed").arg(n + 1),
                            QStringLiteral("**Faster** dictation.\n- One\n- Two <b>not bold</b>")});
    return value;
}

// The centre over a scripted API and a temporary image folder, the window over it.
class Fixture {
public:
    QTemporaryDir folder;
    // The store is given a plain pointer to these preferences. They are declared before it, so
    // they are still there when the fixture lets go of the store.
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    std::shared_ptr<ScriptedAnnouncementsAPI> api = std::make_shared<ScriptedAnnouncementsAPI>();
    std::shared_ptr<AnnouncementsLocalStore> store = std::make_shared<AnnouncementsLocalStore>(preferences.get());
    std::shared_ptr<AnnouncementsService> service;
    AnnouncementsCenter center;
    NavigationRouter router;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> window;

    Fixture()
    {
        // Enough successful answers for the event posts of a whole test, so that sending events
        // does not run out of scripted replies halfway.
        for (int n = 0; n < 500; ++n)
            api->postAnswers << true;
        service = std::make_shared<AnnouncementsService>(
            api, store, std::make_shared<AnnouncementImageCache>(folder.filePath(QStringLiteral("images"))));
        center.configure(service, DeepLinkRouter::supportedHosts(), [] { return true; });
    }
    // The body runs before the members are destroyed, so the store, the service and the scripted
    // API still exist during the wait. The window goes before the engine that created it. The
    // flushing state is static, shared between fixtures, so waiting for its end keeps one test's
    // sending out of the next.
    ~Fixture()
    {
        window.reset();
        engine.reset();
        (void)QTest::qWaitFor([] { return !AnnouncementsService::isFlushing(); }, kBoundMs);
    }

    // An image served and already in the cache.
    AnnouncementItem::Image cachedImage(const QString &name, const QColor &colour, qint64 width = 1200, qint64 height = 600)
    {
        // The picture's bytes depend on the colour alone. Width and height are just the declared
        // dimensions that the layout reads, so a test can ask for a 1200 × 600 shape whatever the
        // size of the file.
        const QByteArray bytes = pngBytes(colour);
        AnnouncementItem::Image image{QStringLiteral("img/") + name + QStringLiteral(".png"),
                                      AnnouncementImageCache::sha256Hex(bytes), width, height};
        // The image is both served by the API and stored under its hash, so it counts as ready at
        // once and a later download would bring the same bytes.
        api->images.insert(image.url, bytes);
        service->images().store(image, bytes);
        return image;
    }
    // Answers the fetch the page started itself.
    bool answerPageFetch(const QList<AnnouncementItem> &items)
    {
        // The request counter tells whether the page has asked yet: a count above "answered" means
        // a new request is being held. Answering sooner would leave nothing to reply to. On a
        // timeout nothing is answered and the caller's check fails.
        if (!QTest::qWaitFor([&] { return api->listRequests > answered; }, kBoundMs))
            return false;
        ++answered;
        api->answerHeldList(AnnouncementList{{}, items});
        return true;
    }
    // How many list requests are already dealt with. After load(), a test copies the API's own
    // count here, so that the request made by load() is not taken for the one the page makes
    // later.
    int answered = 0;
    // The reply is queued before the refresh starts, so the request finds its answer waiting. It
    // returns false when the refresh gives no result, and the list has been delivered when it
    // returns true.
    bool load(const QList<AnnouncementItem> &items)
    {
        AnnouncementList list;
        list.items = items;
        api->lists.append(list);
        return TestHelpers::runTask(center.refreshList(true)).has_value();
    }
    // Builds a new engine and window for the view. It returns null if the QML does not load, after
    // printing the errors, or if the window is not exposed in time, so callers check the pointer
    // before they use it.
    QQuickWindow *show(const QString &view)
    {
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(engine.get());
        component.setData(kWindow, QUrl(QStringLiteral("qrc:/test/AnnouncementsWindow.qml")));
        // The centre and the router are required properties of the window, so they must be given
        // at creation; setting them afterwards would be too late. The fixture owns both, and the
        // QML refers to them.
        window.reset(component.createWithInitialProperties({{QStringLiteral("testCenter"), QVariant::fromValue<QObject *>(&center)},
                                                            {QStringLiteral("testRouter"), QVariant::fromValue<QObject *>(&router)},
                                                            {QStringLiteral("view"), view}}));
        if (!window) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        auto *quick = qobject_cast<QQuickWindow *>(window.get());
        return quick && QTest::qWaitForWindowExposed(quick, kBoundMs) ? quick : nullptr;
    }
    // Searches the current window afresh on each call and gives null when there is no window.
    // Tests rely on that while waiting for items that are made later, or made again.
    [[nodiscard]] QQuickItem *item(const QString &name) const
    {
        auto *quick = qobject_cast<QQuickWindow *>(window.get());
        return quick ? findItem(quick->contentItem(), name) : nullptr;
    }
    [[nodiscard]] QStringList events() const
    {
        // The lock is held for the whole loop, so the queue cannot change while it is read.
        const auto held = store->lock();
        QStringList texts;
        // An event becomes one short line: type, placement and page, with "-" for no page, such as
        // "open inbox 1" or "shown banner -". Tests can then compare the whole history, order
        // included.
        for (const AnnouncementEvent &event : store->eventQueue())
            texts << event.type + QLatin1Char(' ') + event.placement + QLatin1Char(' ')
                         + (event.page ? QString::number(*event.page) : QStringLiteral("-"));
        return texts;
    }
};

void save(QQuickWindow *window, const QString &name)
{
    // The folder is made on demand, and pending events are handled before the grab so that the
    // latest property changes reach the picture.
    QDir().mkpath(kShots);
    QCoreApplication::processEvents();
    window->grabWindow().save(kShots + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class AnnouncementViewsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The override belongs to the whole process. Qt Test calls cleanup after each data row, also
    // after a failed one, so a dark screenshot row cannot colour the tests that follow.
    void cleanup() { AppAppearance::shared().setOverride(std::nullopt); }

    void cardHeight_data()
    {
        QTest::addColumn<QList<double>>("pages");
        QTest::addColumn<double>("height");
        // The rows fit a footer of 64 added to the tallest page, with the sum rounded up and kept
        // between 220 and 560. For example 300.2 + 64 = 364.2 becomes 365, 80 + 64 = 144 is raised
        // to 220, and 496 + 64 is exactly 560.
        QTest::newRow("no pages") << QList<double>{} << 220.0;
        QTest::newRow("short page: the minimum") << QList<double>{80} << 220.0;
        QTest::newRow("tallest plus the footer, rounded up") << QList<double>{120, 300.2, 90} << 365.0;
        QTest::newRow("tall page: the maximum") << QList<double>{700} << 560.0;
        QTest::newRow("exactly the maximum") << QList<double>{496} << 560.0;
    }
    void cardHeight()
    {
        QFETCH(QList<double>, pages);
        QFETCH(double, height);
        QCOMPARE(AnnouncementCardMetrics::cardHeight(pages), height);
        // With no pages and a negative second argument the height stops at 0, so the layout is not
        // handed a negative size.
        QCOMPARE(AnnouncementCardMetrics::cardHeight({}, -5, 100), 0.0);
    }

    void homePictureSize_data()
    {
        QTest::addColumn<std::optional<qint64>>("width");
        QTest::addColumn<std::optional<qint64>>("height");
        QTest::addColumn<double>("pictureHeight");
        // The home card is 204 wide. A ratio of 1200 / 600 = 2 gives 204 / 2 = 102. The upright
        // picture's ratio of 0.5 is raised to 1, giving 204, and unusable dimensions fall back to
        // 1.6, giving 127.5.
        QTest::newRow("1200 × 600") << std::optional<qint64>(1200) << std::optional<qint64>(600) << 102.0;
        QTest::newRow("600 × 1200: never taller than wide") << std::optional<qint64>(600) << std::optional<qint64>(1200) << 204.0;
        QTest::newRow("no dimensions") << std::optional<qint64>() << std::optional<qint64>() << 127.5;
        QTest::newRow("0 × 500") << std::optional<qint64>(0) << std::optional<qint64>(500) << 127.5;
    }
    void homePictureSize()
    {
        QFETCH(std::optional<qint64>, width);
        QFETCH(std::optional<qint64>, height);
        QFETCH(double, pictureHeight);
        const AnnouncementItem::Image image{QStringLiteral("x"), QString(), width, height};
        QCOMPARE(204 / AnnouncementCardMetrics::homeImageRatio(image), pictureHeight);
        // The card's own page images: 1.6 for missing or non-positive dimensions.
        if (!width || *width <= 0)
            QCOMPARE(AnnouncementCardMetrics::pageImageRatio(image), 1.6);
    }

    // A cache hit reads nothing; a missing file shows the placeholder; during a swap the old
    // image stays until the new one is ready; no source clears at once.
    void imageView()
    {
        QTemporaryDir dir;
        const QString red = dir.filePath(QStringLiteral("red.png"));
        const QString blue = dir.filePath(QStringLiteral("blue.png"));
        {
            // The inner block closes the file at its end, so the bytes are on disk before a view
            // reads them.
            QFile file(red);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(pngBytes(Qt::red));
        }
        {
            QFile file(blue);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(pngBytes(Qt::blue));
        }
        AnnouncementImageView first;
        // The counter is static and other views in the process may have raised it, so the test
        // compares with its value at the start.
        const int reads = AnnouncementImageView::readCount();
        first.setSource(QUrl::fromLocalFile(red));
        QTRY_VERIFY_WITH_TIMEOUT(first.hasImage(), kBoundMs);
        QCOMPARE(AnnouncementImageView::readCount(), reads + 1);

        AnnouncementImageView second;
        second.setSource(QUrl::fromLocalFile(red));
        QVERIFY(second.hasImage()); // at once, from the shared cache
        QCOMPARE(AnnouncementImageView::readCount(), reads + 1);

        QSignalSpy swapped(&second, &AnnouncementImageView::imageChanged);
        second.setSource(QUrl::fromLocalFile(blue));
        // Checked straight after setSource, before the event loop runs: the blue file cannot have
        // been delivered yet, so red must still be there.
        QCOMPARE(second.image().pixelColor(0, 0), QColor(Qt::red)); // the old one stays meanwhile
        QVERIFY(swapped.wait(kBoundMs));
        QCOMPARE(second.image().pixelColor(0, 0), QColor(Qt::blue));

        second.setSource(QUrl());
        QVERIFY(!second.hasImage());

        AnnouncementImageView missing;
        QSignalSpy done(&missing, &AnnouncementImageView::imageChanged);
        missing.setSource(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.png"))));
        // Red was read once for both views and blue once, so this is the third read. A read that
        // fails counts too, which tells the test that the attempt was made.
        QTRY_COMPARE_WITH_TIMEOUT(AnnouncementImageView::readCount(), reads + 3, kBoundMs);
        // Gives a queued result the chance to arrive, so that the check below is not passed simply
        // because nothing had been handled yet.
        QCoreApplication::processEvents();
        QVERIFY(!missing.hasImage());
    }

    // Presented, the card appears over the scrim and takes the keys.
    void cardAppearsWithFocus()
    {
        Fixture f;
        const AnnouncementItem three = item(QStringLiteral("three"), 3);
        QVERIFY(f.load({three}));
        QQuickWindow *window = f.show(QStringLiteral("home"));
        QVERIFY(window);
        f.center.openFromInbox(three);
        // The card does not have to exist as soon as the centre presents it, so the test waits for
        // it and takes the pointer afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(f.item(QStringLiteral("announcementCard")), kBoundMs);
        QQuickItem *card = f.item(QStringLiteral("announcementCard"));
        // Full opacity marks the end of the fade-in. Size and focus are checked after that, on a
        // card that has settled.
        QTRY_COMPARE_WITH_TIMEOUT(f.item(QStringLiteral("announcementHost"))->opacity(), 1.0, kBoundMs);
        QCOMPARE(card->width(), 400.0);
        QVERIFY(card->height() >= 220 && card->height() <= 560);
        QTRY_VERIFY_WITH_TIMEOUT(card->hasActiveFocus(), kBoundMs);
    }

    // A page taller than the card scrolls with its scroller in view; a short one has none.
    void tallPageShowsItsScroller()
    {
        Fixture f;
        AnnouncementItem tall = item(QStringLiteral("tall"), 2);
        // Eighty lines are far more than the card's largest height, 560, can hold, while the
        // second page keeps its short text.
        tall.pages[0].body = QStringLiteral("A line of the long page.\n").repeated(80);
        QVERIFY(f.load({tall}));
        QVERIFY(f.show(QStringLiteral("home")));
        f.center.openFromInbox(tall);
        QTRY_COMPARE_WITH_TIMEOUT(f.item(QStringLiteral("announcementHost"))->opacity(), 1.0, kBoundMs);
        const QList<QQuickItem *> scrollers = QuickItems::findItems(f.item(QStringLiteral("announcementCard")), QStringLiteral("pageScroller"));
        QCOMPARE(scrollers.size(), 2);
        // The card takes its height from the tallest page, so it is at the maximum even for the
        // short page, which then needs no scroller.
        QCOMPARE(f.item(QStringLiteral("announcementCard"))->height(), 560.0);
        QVERIFY(scrollers[0]->isVisible());
        // Being visible is not enough, since a scroll bar may fade its handle out. The handle's
        // own opacity shows that it can be seen.
        QCOMPARE(scrollers[0]->property("contentItem").value<QQuickItem *>()->opacity(), 1.0);
        QVERIFY(!scrollers[1]->isVisible());
    }

    void screenshots_data()
    {
        QTest::addColumn<AppLanguage>("language");
        QTest::addColumn<bool>("dark");
        QTest::newRow("en light") << AppLanguage::english << false;
        QTest::newRow("en dark") << AppLanguage::english << true;
        QTest::newRow("zh-Hans light") << AppLanguage::simplifiedChinese << false;
        QTest::newRow("zh-Hans dark") << AppLanguage::simplifiedChinese << true;
    }
    void screenshots()
    {
        QFETCH(AppLanguage, language);
        QFETCH(bool, dark);
        // The language lasts as long as this object, to the end of the row. The appearance set
        // below it is undone by cleanup().
        TestHelpers::L10nScope l10n(language);
        AppAppearance::shared().setOverride(dark ? VelorAppearance::dark : VelorAppearance::light);
        // Language code and appearance go into every file name, so the four rows do not overwrite
        // each other's pictures.
        const QString suffix = QLatin1Char('-') + AppLanguages::code(language) + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));

        Fixture f;
        AnnouncementItem one = item(QStringLiteral("one"), 1);
        AnnouncementItem three = item(QStringLiteral("three"), 3);
        three.website = true;
        three.button = AnnouncementItem::Button{QStringLiteral("Try it now"), QStringLiteral("velor://history")};
        AnnouncementItem pictured = item(QStringLiteral("pictured"), 3);
        pictured.kind = QStringLiteral("feature");
        // Hues 0, 60 and 120 give each page its own colour, so the pages can be told apart in the
        // pictures. The different bytes also give three different hashes.
        for (int n = 0; n < 3; ++n)
            pictured.pages[n].image = f.cachedImage(QStringLiteral("p%1").arg(n), QColor::fromHsv(60 * n, 160, 220));
        AnnouncementItem picturedOne = item(QStringLiteral("picturedOne"), 1);
        picturedOne.pages[0].image = f.cachedImage(QStringLiteral("q"), QColor(90, 140, 230));
        AnnouncementItem banner = item(QStringLiteral("banner"), 1);
        banner.banner = true;
        banner.button = AnnouncementItem::Button{QStringLiteral("See what's new"), QStringLiteral("https://velor.ai/new")};
        AnnouncementItem home = item(QStringLiteral("home"), 1);
        home.home = true;
        home.pages[0].image = f.cachedImage(QStringLiteral("h"), QColor(230, 150, 90));
        QVERIFY(f.load({one, three, pictured, picturedOne, banner, home}));
        f.answered = f.api->listRequests;

        QQuickWindow *window = f.show(QStringLiteral("notifications"));
        QVERIFY(window);
        // The page makes a fetch of its own when it appears. It gets the list already loaded, so
        // the rows stay the same.
        QVERIFY(f.answerPageFetch({one, three, pictured, picturedOne, banner, home}));
        QTRY_VERIFY_WITH_TIMEOUT(f.item(QStringLiteral("notificationRow_one")), kBoundMs);
        save(window, QStringLiteral("notifications-listed") + suffix);

        for (const AnnouncementItem &card : {one, three, pictured, picturedOne}) {
            f.center.openFromInbox(card);
            QTRY_VERIFY_WITH_TIMEOUT(f.item(QStringLiteral("announcementCard")), kBoundMs);
            // Without this wait the picture could catch the card halfway through its fade.
            QTest::qWaitFor([&] { return f.item(QStringLiteral("announcementHost"))->opacity() == 1.0; }, kBoundMs);
            save(window, QStringLiteral("card-") + card.id + suffix);
            f.center.dismissPresented(0);
            // The next card is opened once the host is hidden again, so one card's fade-out does
            // not show in the next one's picture.
            QTRY_VERIFY_WITH_TIMEOUT(!f.item(QStringLiteral("announcementHost"))->isVisible(), kBoundMs);
        }
        f.window.reset();

        window = f.show(QStringLiteral("home"));
        QVERIFY(window);
        f.item(QStringLiteral("banner"))->setProperty("itemKey", QStringLiteral("banner:1"));
        f.item(QStringLiteral("homeCard"))->setProperty("itemKey", QStringLiteral("home:1"));
        // The picture is loaded in the background, so the grab waits until it is on show.
        QTRY_VERIFY_WITH_TIMEOUT(findItem(f.item(QStringLiteral("homeCard")), QStringLiteral("homeCardImage"))->isVisible(), kBoundMs);
        save(window, QStringLiteral("home-banner-and-card") + suffix);
        f.window.reset();

        // Clearing the centre alone is not enough: the page fetches again when it appears, and an
        // empty answer to that fetch is what leads to its empty state.
        f.center.clearAnnouncements();
        window = f.show(QStringLiteral("notifications"));
        QVERIFY(window);
        QVERIFY(f.answerPageFetch({}));
        QTRY_VERIFY_WITH_TIMEOUT(f.item(QStringLiteral("notificationsEmpty"))->isVisible(), kBoundMs);
        save(window, QStringLiteral("notifications-empty") + suffix);
    }

    // A row opened loses its unread dot and semibold title; the web link shows only while a listed
    // item has a web page. The rows are rebuilt at each change of the centre, so every look at a
    // row finds the current one.
    void notificationsPage()
    {
        Fixture f;
        const AnnouncementItem plain = item(QStringLiteral("plain"), 1);
        AnnouncementItem other = item(QStringLiteral("other"), 1);
        QVERIFY(f.load({plain, other}));
        f.answered = f.api->listRequests;
        QQuickWindow *window = f.show(QStringLiteral("notifications"));
        QVERIFY(window);
        QVERIFY(f.answerPageFetch({plain, other}));
        const auto row = [&](const QString &id) { return f.item(QStringLiteral("notificationRow_") + id); };
        // Sums up a row's look as one text so that a waiting comparison can poll it. The dot is
        // judged by the alpha of its colour, as its item may remain in a read row with a
        // transparent colour. A row that is missing for a moment gives "no row", and the poll goes
        // on.
        const auto unreadLook = [&](const QString &id) {
            QQuickItem *current = row(id);
            if (!current)
                return QStringLiteral("no row");
            const bool dot = findItem(current, QStringLiteral("unreadDot"))->property("color").value<QColor>().alpha() > 0;
            const int weight = findItem(current, QStringLiteral("rowTitle"))->property("font").value<QFont>().weight();
            return QStringLiteral("%1 %2").arg(dot ? QStringLiteral("dot") : QStringLiteral("-")).arg(weight);
        };
        const QString unread = QStringLiteral("dot %1").arg(QFont::DemiBold);
        const QString read = QStringLiteral("- %1").arg(QFont::Normal);
        QTRY_COMPARE_WITH_TIMEOUT(unreadLook(QStringLiteral("plain")), unread, kBoundMs);
        QCOMPARE(unreadLook(QStringLiteral("other")), unread);
        QVERIFY(!f.item(QStringLiteral("websiteLink"))->isVisible());

        QQuickItem *opened = row(QStringLiteral("plain"));
        QTest::mouseClick(window, Qt::LeftButton, {}, QuickItems::centreOf(opened));
        QTRY_COMPARE_WITH_TIMEOUT(f.center.presentedKey(), QStringLiteral("plain"), kBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(unreadLook(QStringLiteral("plain")), read, kBoundMs);
        // Opening one row must not mark its neighbour as read, although both rows are built again
        // after the change.
        QCOMPARE(unreadLook(QStringLiteral("other")), unread);
        QVERIFY(f.events().contains(QStringLiteral("open inbox 1")));
        f.center.dismissPresented(0);

        // The next appearance brings an item with a web page.
        other.website = true;
        // A new window makes the page appear again and fetch again. The changed item reaches it
        // through that answer, without another load().
        f.window.reset();
        QVERIFY(f.show(QStringLiteral("notifications")));
        QVERIFY(f.answerPageFetch({plain, other}));
        QTRY_VERIFY_WITH_TIMEOUT(f.item(QStringLiteral("websiteLink")) && f.item(QStringLiteral("websiteLink"))->isVisible(), kBoundMs);
    }

    // A web page that does not open is told in the view whose link it was, and only there: the
    // banner's (the home page's notice, while the card over it is closed), the notifications page's
    // for its website link; the card's "Read more" closes the card, and its page is told in the view
    // under it: the home page, the notifications page.
    void aLinkThatDoesNotOpenIsToldWhereItWas()
    {
        Fixture f;
        AnnouncementItem banner = item(QStringLiteral("banner"), 1);
        banner.banner = true;
        banner.button = AnnouncementItem::Button{QStringLiteral("See what's new"), QStringLiteral("https://velor.ai/new")};
        AnnouncementItem linked = item(QStringLiteral("linked"), 1);
        linked.button = AnnouncementItem::Button{QStringLiteral("Read more"), QStringLiteral("https://velor.ai/more")};
        QVERIFY(f.load({banner, linked}));
        RecordingUrlOpenerScope opener;
        // The recording opener now reports failure for every address, so each link followed in
        // this test leads to a notice.
        opener.opener.succeeds = false;
        QQuickWindow *window = f.show(QStringLiteral("home"));
        QVERIFY(window);
        // Looks for the address's host in the text, not just for a visible notice, so that a
        // notice about something else does not pass.
        const auto showing = [&](const QString &name) {
            QQuickItem *notice = f.item(name);
            return notice && notice->isVisible() && notice->property("text").toString().contains(QStringLiteral("velor.ai"));
        };
        f.item(QStringLiteral("banner"))->setProperty("itemKey", QStringLiteral("banner:1"));
        (void)window->grabWindow();
        QQuickItem *action = f.item(QStringLiteral("bannerAction"));
        QTest::mouseClick(window, Qt::LeftButton, {}, action->mapToScene(QPointF(action->width() / 2, action->height() / 2)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(showing(QStringLiteral("homeNotice")), kBoundMs);

        // The card over the home page: its "Read more" closes it, and the page it did not open is
        // told on the home page, where the user is then (not in the card as it fades out).
        f.center.openFromInbox(linked);
        QTRY_VERIFY_WITH_TIMEOUT(f.item(QStringLiteral("primaryButton")) && f.item(QStringLiteral("primaryButton"))->isVisible(), kBoundMs);
        QQuickItem *card = f.item(QStringLiteral("announcementCard"));
        QTRY_COMPARE_WITH_TIMEOUT(f.item(QStringLiteral("announcementHost"))->opacity(), 1.0, kBoundMs);
        // Emits the button's signal directly. What matters here is where the failure is told; real
        // pointer input is left to the X11 tests.
        QVERIFY(QMetaObject::invokeMethod(f.item(QStringLiteral("primaryButton")), "clicked"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.item(QStringLiteral("announcementHost"))->isVisible(), kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(showing(QStringLiteral("homeNotice")), kBoundMs);
        // The host is hidden by now, so visibility would say nothing about the card's own notice.
        // Its "shown" property tells whether it was ever asked to appear.
        QVERIFY(!findItem(card, QStringLiteral("linkFailureNotice"))->property("shown").toBool());

        // The notifications page's website link.
        linked.website = true;
        QVERIFY(f.load({banner, linked}));
        // The second load() made a request too. Counting it as answered makes the next wait look
        // for the page's own fetch.
        f.answered = f.api->listRequests;
        QVERIFY(f.show(QStringLiteral("notifications")));
        QVERIFY(f.answerPageFetch({banner, linked}));
        QTRY_VERIFY_WITH_TIMEOUT(f.item(QStringLiteral("websiteLink")) && f.item(QStringLiteral("websiteLink"))->isVisible(), kBoundMs);
        QVERIFY(QMetaObject::invokeMethod(f.item(QStringLiteral("websiteLink")), "clicked"));
        QQuickItem *page = f.item(QStringLiteral("page"));
        QTRY_VERIFY_WITH_TIMEOUT(findItem(page, QStringLiteral("linkFailureNotice")) && findItem(page, QStringLiteral("linkFailureNotice"))->isVisible(),
                                 kBoundMs);

        // The card opened from the notifications page: its "Read more" is told on that page.
        f.center.openFromInbox(linked);
        QTRY_VERIFY_WITH_TIMEOUT(f.item(QStringLiteral("primaryButton")) && f.item(QStringLiteral("primaryButton"))->isVisible(), kBoundMs);
        QTRY_COMPARE_WITH_TIMEOUT(f.item(QStringLiteral("announcementHost"))->opacity(), 1.0, kBoundMs);
        QVERIFY(QMetaObject::invokeMethod(f.item(QStringLiteral("primaryButton")), "clicked"));
        QTRY_VERIFY_WITH_TIMEOUT(!f.item(QStringLiteral("announcementHost"))->isVisible(), kBoundMs);
        QQuickItem *pageNotice = findItem(page, QStringLiteral("linkFailureNotice"));
        // The website link has already left a notice visible on this page, so visibility proves
        // nothing here. The button's own address in the text shows that the notice is now about
        // the second failure.
        QTRY_VERIFY_WITH_TIMEOUT(pageNotice->isVisible() && pageNotice->property("text").toString().contains(QStringLiteral("velor.ai/more")),
                                 kBoundMs);
    }

    // The banner and the home card: one "shown" each on appearance, the card's close marks it done.
    void homeViews()
    {
        Fixture f;
        AnnouncementItem banner = item(QStringLiteral("banner"), 1);
        banner.banner = true;
        banner.button = AnnouncementItem::Button{QStringLiteral("See what's new"), QStringLiteral("https://velor.ai/new")};
        AnnouncementItem home = item(QStringLiteral("home"), 1);
        home.home = true;
        home.pages[0].image = f.cachedImage(QStringLiteral("h"), QColor(230, 150, 90), 1200, 600);
        // Both items arrive in one list, and the centre features one as the banner and the other
        // as the home card, going by their flags.
        QVERIFY(f.load({banner, home}));
        QCOMPARE(f.center.featuredBanner()->id, QStringLiteral("banner"));
        QCOMPARE(f.center.featuredHomeAnnouncement()->id, QStringLiteral("home"));

        RecordingUrlOpenerScope opener;
        QQuickWindow *window = f.show(QStringLiteral("home"));
        QVERIFY(window);
        QQuickItem *bannerView = f.item(QStringLiteral("banner"));
        bannerView->setProperty("itemKey", QStringLiteral("banner:1"));
        QQuickItem *cardView = f.item(QStringLiteral("homeCard"));
        cardView->setProperty("itemKey", QStringLiteral("home:1"));
        // The comparison takes in the whole queue, so a second "shown" from either view would fail
        // it. A banner event carries no page, hence the "-", while the home card reports page 1.
        QTRY_COMPARE_WITH_TIMEOUT(f.events(), (QStringList{QStringLiteral("shown banner -"), QStringLiteral("shown home 1")}), kBoundMs);
        // Declared as 1200 × 600, the picture has a ratio of 2, and the 204 wide card gives it a
        // height of 102.
        QCOMPARE(findItem(cardView, QStringLiteral("homeCardImage"))->height(), 102.0);
        // A rendered frame: the views are laid out where the clicks go.
        (void)window->grabWindow();

        QQuickItem *action = f.item(QStringLiteral("bannerAction"));
        // The click goes to the middle of the button in window coordinates, so it also proves that
        // nothing lies over the button there.
        QTest::mouseClick(window, Qt::LeftButton, {}, action->mapToScene(QPointF(action->width() / 2, action->height() / 2)).toPoint());
        QTRY_COMPARE_WITH_TIMEOUT(opener.opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://velor.ai/new"))}, kBoundMs);
        QQuickItem *close = f.item(QStringLiteral("homeCardClose"));
        QTest::mouseClick(window, Qt::LeftButton, {}, close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(f.events().contains(QStringLiteral("dismiss home 1")), kBoundMs);
        // Closing the home card marks its item done, so the centre no longer has anything to
        // feature in that place.
        QVERIFY(!f.center.featuredHomeAnnouncement());
    }
};

// Runs the keyboard and pointer checks in a child on a display of its own, with the desktop's
// real opener (xdg-open) handing web pages to the fake browser, which logs them.
class AnnouncementCardOnX11Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onX11()
    {
        X11Child child(QStringLiteral("AnnouncementCardOnX11Child"), kChildFlag, X11Child::Compositing::off);
        // Where the child cannot run, the test is skipped with the reason given and not counted as
        // a failure.
        if (!child.skipReason().isEmpty())
            QSKIP(qPrintable(child.skipReason()));
        // Lives until the end of the function, so the browser log and the desktop folders outlast
        // the child that uses them.
        QTemporaryDir home;
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        extra.insert(QStringLiteral("BROWSER"), QStringLiteral(VELOR_SOURCE_DIR "/tests/support/fake-browser"));
        extra.insert(QStringLiteral("VELOR_FAKE_BROWSER_PLAY"), QStringLiteral("none"));
        extra.insert(QStringLiteral("VELOR_FAKE_BROWSER_LOG"), home.filePath(QStringLiteral("browser.log")));
        // The generic desktop setting makes xdg-open use the BROWSER variable set above instead of
        // a desktop environment's own opener.
        extra.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
        QDir().mkpath(home.filePath(QStringLiteral("data")));
        QDir().mkpath(home.filePath(QStringLiteral("config")));
        // Fresh, empty folders for data and configuration hide the machine's system-wide desktop
        // entries and file associations, which could otherwise send a link to an installed
        // browser.
        extra.insert(QStringLiteral("XDG_DATA_DIRS"), home.filePath(QStringLiteral("data")));
        extra.insert(QStringLiteral("XDG_CONFIG_DIRS"), home.filePath(QStringLiteral("config")));
        QDir().mkpath(kShots);
        QVERIFY2(child.run(QStringLiteral("1"), kShots + QStringLiteral("/run-x11.log"), extra), child.report().constData());
        // Checks the functions by name as well as the child's overall result, so one that was
        // skipped or never ran is noticed. A function added to the child class needs its name here
        // to be covered.
        for (const char *test : {"keysPageCloseAndComplete()", "scrimClickDoesNothing()", "deepLinkFollowsTheClosedCard()",
                                 "websiteGlyphKeepsTheCard()", "bannerLinkReachesTheBrowser()"})
            QVERIFY2(child.passed(test), child.report().constData());
    }
};

// Real key and pointer input needs a display that no one else is using, so these tests do their
// work just in the process started by the class above. Each one gets its own fixture with the home
// view shown and active.
class AnnouncementCardOnX11Child : public QObject {
    Q_OBJECT

    std::unique_ptr<Fixture> f;
    // Belongs to the fixture, not to this pointer, so cleanup() sets it to null together with the
    // fixture.
    QQuickWindow *m_window = nullptr;

    static bool xdotool(const QStringList &arguments)
    {
        // Starts at -1 so that a tool that sets no exit code is not taken for a success.
        int code = -1;
        (void)TestHelpers::toolOutput(QStringLiteral("xdotool"), arguments, 30'000, &code);
        return code == 0;
    }
    static bool key(const QString &name) { return xdotool({QStringLiteral("key"), name}); }
    static bool clickAt(QQuickItem *item, QPointF point)
    {
        // From the item's own coordinates to the scene and then to the screen, because xdotool
        // moves the real pointer and knows nothing of the window. Move and click go in one call,
        // in that order.
        const QPoint global = item->window()->mapToGlobal(item->mapToScene(point).toPoint());
        return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()), QStringLiteral("click"),
                        QStringLiteral("1")});
    }
    static bool clickCentre(QQuickItem *item) { return clickAt(item, QPointF(item->width() / 2, item->height() / 2)); }
    bool present(const AnnouncementItem &announcement)
    {
        f->center.openFromInbox(announcement);
        // Waits for focus as well as for the end of the fade: a key sent earlier would go to
        // whatever had the focus before the card.
        return QTest::qWaitFor([&] {
            QQuickItem *card = f->item(QStringLiteral("announcementCard"));
            return card && card->hasActiveFocus() && f->item(QStringLiteral("announcementHost"))->opacity() == 1.0;
        }, kBoundMs);
    }
    // The parent test sets the path in the environment. Until the browser has been called there
    // may be no file, which counts as an empty log, so callers can poll this.
    [[nodiscard]] static QStringList browserLog()
    {
        QFile file(qEnvironmentVariable("VELOR_FAKE_BROWSER_LOG"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase skips every test of the class, so an ordinary run of the whole
        // suite passes over it without touching a display.
        if (qEnvironmentVariable(kChildFlag).isEmpty())
            QSKIP("runs inside AnnouncementCardOnX11Test");
        // xdotool speaks to an X server, so on another Qt platform its keys and clicks would not
        // reach this window.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    void init()
    {
        f = std::make_unique<Fixture>();
        m_window = f->show(QStringLiteral("home"));
        QVERIFY(m_window);
        // Keys from xdotool go to the window that has the focus, so a test starts once this window
        // is active.
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window, kBoundMs));
    }
    void cleanup()
    {
        f.reset();
        m_window = nullptr;
    }

    // → and ← record page events (none beyond the ends), Escape one dismiss, Return on the last
    // page completes.
    void keysPageCloseAndComplete()
    {
        const AnnouncementItem three = item(QStringLiteral("three"), 3);
        QVERIFY(f->load({three}));
        QVERIFY(present(three));
        // From page 1 the keys lead nowhere, then to 2, to 3, nowhere, and back to 2. Together
        // with the opening that makes four events, while counting the two keys at the ends would
        // give six.
        QVERIFY(key(QStringLiteral("Left")));
        QVERIFY(key(QStringLiteral("Right")));
        QVERIFY(key(QStringLiteral("Right")));
        QVERIFY(key(QStringLiteral("Right")));
        QVERIFY(key(QStringLiteral("Left")));
        QVERIFY(QTest::qWaitFor([&] { return f->events().size() == 4; }, kBoundMs));
        QCOMPARE(f->events(), (QStringList{QStringLiteral("open inbox 1"), QStringLiteral("page inbox 2"),
                                           QStringLiteral("page inbox 3"), QStringLiteral("page inbox 2")}));
        QVERIFY(key(QStringLiteral("Escape")));
        QVERIFY(QTest::qWaitFor([&] { return !f->center.presented(); }, kBoundMs));
        // The dismissal carries the page the user was on, which is 2 after the last Left.
        QCOMPARE(f->events().constLast(), QStringLiteral("dismiss inbox 2"));
        QCOMPARE(f->events().count(QStringLiteral("dismiss inbox 2")), 1);

        QVERIFY(present(three));
        // The card opens on page 1 again: two Returns move on to pages 2 and 3, and the third
        // completes the announcement there.
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(key(QStringLiteral("Return")));
        QVERIFY(QTest::qWaitFor([&] { return !f->center.presented(); }, kBoundMs));
        QCOMPARE(f->events().constLast(), QStringLiteral("complete inbox 3"));
    }

    void scrimClickDoesNothing()
    {
        const AnnouncementItem one = item(QStringLiteral("one"), 1);
        QVERIFY(f->load({one}));
        QVERIFY(present(one));
        QQuickItem *scrim = f->item(QStringLiteral("announcementScrim"));
        // A point near the corner. The card is 400 wide in the middle of a 760 wide window, which
        // leaves about 180 of scrim on each side.
        QVERIFY(clickAt(scrim, QPointF(6, 6)));
        QVERIFY(key(QStringLiteral("Left"))); // a key after the click: the click has been handled by then
        // Left on a one-page card records nothing, so the opening stays the single event unless
        // the click on the scrim added one.
        QVERIFY(QTest::qWaitFor([&] { return f->events().size() == 1; }, kBoundMs));
        QCoreApplication::processEvents();
        QVERIFY(f->center.presented());
        QCOMPARE(f->events(), QStringList{QStringLiteral("open inbox 1")});
    }

    // A configured deep link closes the card at once and navigates 0.2 s later.
    void deepLinkFollowsTheClosedCard()
    {
        AnnouncementItem linked = item(QStringLiteral("linked"), 1);
        linked.button = AnnouncementItem::Button{QStringLiteral("Open history"), QStringLiteral("velor://settings")};
        QVERIFY(f->load({linked}));
        QVERIFY(present(linked));
        QElapsedTimer clock;
        // Watching starts before the click, so a navigation that came too early would be caught by
        // the check that the list is still empty.
        QSignalSpy navigated(&f->router, &NavigationRouter::modalItemChanged);
        QVERIFY(clickCentre(f->item(QStringLiteral("primaryButton"))));
        QVERIFY(QTest::qWaitFor([&] { return !f->center.presented(); }, kBoundMs));
        // The clock starts when the test notices that the card has closed, which may be slightly
        // after it did. The limit of 150 ms leaves room for that within the 0.2 s delay.
        clock.start();
        QVERIFY(navigated.isEmpty());
        QVERIFY(navigated.wait(kBoundMs));
        QVERIFY(clock.elapsed() >= 150);
        QCOMPARE(f->router.modalItemRawValue(), QStringLiteral("settings"));
        QCOMPARE(f->events().constLast(), QStringLiteral("click inbox 1"));
    }

    // The website glyph opens the page through xdg-open and keeps the card; nothing is recorded.
    void websiteGlyphKeepsTheCard()
    {
        AnnouncementItem site = item(QStringLiteral("site-page"), 2);
        site.website = true;
        QVERIFY(f->load({site}));
        QVERIFY(present(site));
        QVERIFY(clickCentre(f->item(QStringLiteral("websiteGlyph"))));
        // The page travels through xdg-open and a separate browser process, so the log is polled
        // until a line turns up.
        const QStringList log = TestHelpers::waitForAnswer([] { return browserLog(); },
                                                           [](const QStringList &lines) { return !lines.isEmpty(); }, kBoundMs);
        QVERIFY(!log.isEmpty());
        // The item's id must be in the opened address, which shows that the page belongs to this
        // announcement.
        QVERIFY2(log.constLast().startsWith(QStringLiteral("https://")) && log.constLast().contains(QStringLiteral("site-page")),
                 qPrintable(log.join(QLatin1Char(' '))));
        QVERIFY(f->center.presented());
        QCOMPARE(f->events(), QStringList{QStringLiteral("open inbox 1")});
    }

    // The banner's https link reaches the browser; a file: or javascript: address never does.
    void bannerLinkReachesTheBrowser()
    {
        AnnouncementItem banner = item(QStringLiteral("banner"), 1);
        banner.banner = true;
        banner.button = AnnouncementItem::Button{QStringLiteral("See"), QStringLiteral("https://velor.ai/spring")};
        QVERIFY(f->load({banner}));
        QQuickItem *view = f->item(QStringLiteral("banner"));
        view->setProperty("itemKey", QStringLiteral("banner:1"));
        // Laid out: the action sits at the trailing end of the 600 px banner.
        QQuickItem *action = f->item(QStringLiteral("bannerAction"));
        // Clicking before the layout is done would hit the wrong place. An x above 300 means that
        // the action has moved to the far half of the banner.
        QVERIFY(QTest::qWaitFor([&] { return action->isVisible() && action->mapToScene(QPointF(0, 0)).x() > 300; }, kBoundMs));
        // Both addresses must be refused by the opener itself. They are tried before the https
        // click, and the loop at the end checks that no logged line has another scheme.
        QVERIFY(!UrlOpener::shared().open(QUrl(QStringLiteral("file:///etc/passwd"))));
        QVERIFY(!UrlOpener::shared().open(QUrl(QStringLiteral("javascript:alert(1)"))));
        QVERIFY(clickCentre(action));
        // Waits for this exact address and not just for some line, so an unrelated entry cannot
        // end the wait early.
        const QStringList log = TestHelpers::waitForAnswer(
            [] { return browserLog(); }, [](const QStringList &lines) { return lines.contains(QStringLiteral("https://velor.ai/spring")); },
            kBoundMs);
        QVERIFY(log.contains(QStringLiteral("https://velor.ai/spring")));
        for (const QString &line : std::as_const(log))
            QVERIFY2(line.startsWith(QStringLiteral("https://")), qPrintable(line));
    }
};

// The child class is registered beside the others because its parent starts it by name in a new
// process.
VELOR_TEST(AnnouncementViewsTest)
VELOR_TEST(AnnouncementCardOnX11Test)
VELOR_TEST(AnnouncementCardOnX11Child)
#include "AnnouncementViewsTest.moc"
