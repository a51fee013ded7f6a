/*
 * Tests the rules that decide which announcement pops up, how a user event changes the stored
 * record, how versions compare and what the inbox lists. The rules are plain functions of their
 * arguments, so the tests build items, records and a context by hand around one fixed moment and
 * compare the results. Data tables feed the event, version and upgrade tests, while the popup
 * tests change one condition at a time from a context in which an ordinary item pops. The popup
 * rule also asks an image cache, which stays empty here, so an item with a picture counts as not
 * ready.
 */
#include "announcements/AnnouncementImageCache.h"
#include "announcements/AnnouncementRules.h"

#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// A fixed moment in UTC keeps the expected dates the same on every machine and in every time zone.
// The rules take the time as an argument, so none of the tests wait.
const QDateTime kNow = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);

// Records hold dates as text, so expected times go through the same formatter as the code under
// test: at(60) is the text for 11:59:00 on the day of kNow.
QString at(qint64 secondsBeforeNow) { return formatAnnouncementDate(kNow.addSecs(-secondsBeforeNow)); }

// The single page has no image, so the item does not depend on the cache and pops in the plain
// context(). Tests then spoil one property to see that it alone stops the popup.
AnnouncementItem popupItem(const char *id, qint64 priority = 0)
{
    AnnouncementItem item;
    item.id = QString::fromUtf8(id);
    item.popup = true;
    item.priority = priority;
    item.pages = {AnnouncementItem::Page{std::nullopt, QStringLiteral("t"), QStringLiteral("b")}};
    return item;
}

// A null version leaves the trigger's version unset, which is a different case from a version that
// holds text.
AnnouncementItem upgradeItem(const char *id, const char *version)
{
    AnnouncementItem item = popupItem(id);
    item.trigger = {QStringLiteral("upgrade"), version ? std::optional(QString::fromUtf8(version)) : std::nullopt};
    return item;
}

// Every call returns a new value, so a test may change its copy. No earlier popup and no last seen
// version are set, and onboarding is done, which lets an upgrade item for 2.0 pop.
AnnouncementDecision::PopupContext context()
{
    AnnouncementDecision::PopupContext context;
    context.now = kNow;
    context.appVersion = QStringLiteral("2.0.0");
    context.onboardingCompleted = true;
    return context;
}

} // namespace

class AnnouncementRulesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    // Declared after m_folder and so destroyed before it: the cache is gone by the time the
    // temporary folder is removed.
    std::unique_ptr<AnnouncementImageCache> m_images;

    [[nodiscard]] std::optional<QString> chosen(const QList<AnnouncementItem> &items,
                                                const AnnouncementDecision::PopupContext &popupContext,
                                                const AnnouncementRecords &records = {}) const
    {
        return AnnouncementDecision::popup(items, records, popupContext, *m_images).id;
    }

private Q_SLOTS:
    void initTestCase() { m_images = std::make_unique<AnnouncementImageCache>(m_folder.path()); }

    void effectiveState()
    {
        AnnouncementItem item = popupItem("a");
        item.revision = 2;
        // The record is for revision 1 while the item is at revision 2. Its counts, dates and
        // flags must all be dropped, giving the same state as no record at all.
        const AnnouncementLocalRecord stale{1, 9, at(10), true, true, 4, at(10)};
        QCOMPARE(AnnouncementEffectiveState::of(item, &stale), AnnouncementEffectiveState());

        // Being done depends on doneAt being present, not on its being a readable date. Done does
        // not imply read, and the larger shown count wins: 5 from the item against 2 from the
        // record.
        item.state.doneAt = QStringLiteral("not a date");
        item.state.shownCount = 5;
        const AnnouncementLocalRecord local{2, 2, at(60), false, false, 3, std::nullopt};
        AnnouncementEffectiveState state = AnnouncementEffectiveState::of(item, &local);
        QVERIFY(state.done);
        QVERIFY(!state.read);
        QCOMPARE(state.shownCount, 5);
        QCOMPARE(state.keyboardShownCount, 3);
        QCOMPARE(state.lastShownAt, std::optional(kNow.addSecs(-60)));

        item.state = {};
        // With a date on both sides the later one wins: 30 seconds ago from the item beats 60
        // seconds ago from the record. The count still comes from the record, 3 against 0.
        item.state.lastShownAt = at(30);
        const AnnouncementLocalRecord three{2, 3, at(60), false, false, 0, std::nullopt};
        state = AnnouncementEffectiveState::of(item, &three);
        QCOMPARE(state.shownCount, 3);
        QCOMPARE(state.lastShownAt, std::optional(kNow.addSecs(-30)));
    }

    void eventRule_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("placement");
        QTest::addColumn<bool>("closeMeansDone");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("keyboardShown");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("read");
        const int app = int(AnnouncementPlacement::app), keyboard = int(AnnouncementPlacement::keyboard),
                  inbox = int(AnnouncementPlacement::inbox), home = int(AnnouncementPlacement::home),
                  banner = int(AnnouncementPlacement::banner);
        QTest::newRow("shown app") << "shown" << app << true << 1 << 0 << false << true;
        QTest::newRow("shown inbox") << "shown" << inbox << true << 1 << 0 << false << true;
        // A keyboard show has its own counter and leaves the read flag alone, so it does not use
        // up the shows counted for the app and inbox.
        QTest::newRow("shown keyboard") << "shown" << keyboard << true << 0 << 1 << false << false;
        QTest::newRow("shown home") << "shown" << home << true << 0 << 0 << false << false;
        QTest::newRow("page") << "page" << app << true << 0 << 0 << false << false;
        QTest::newRow("click banner") << "click" << banner << true << 0 << 0 << true << true;
        // Closing the home card marks the item done but not read, so it can still be unread in the
        // inbox.
        QTest::newRow("dismiss home") << "dismiss" << home << true << 0 << 0 << true << false;
        QTest::newRow("dismiss keyboard") << "dismiss" << keyboard << false << 0 << 0 << true << true;
        QTest::newRow("dismiss app, close means done") << "dismiss" << app << true << 0 << 0 << true << true;
        QTest::newRow("dismiss app, close keeps it") << "dismiss" << app << false << 0 << 0 << false << true;
        QTest::newRow("complete keyboard") << "complete" << keyboard << false << 0 << 0 << true << true;
        // On the home page even "complete" leaves the item open when closing does not mean done.
        // The keyboard row above, with the same setting, does end it.
        QTest::newRow("complete home, close keeps it") << "complete" << home << false << 0 << 0 << false << true;
        QTest::newRow("complete inbox") << "complete" << inbox << true << 0 << 0 << true << true;
        QTest::newRow("open") << "open" << home << true << 0 << 0 << false << true;
    }
    void eventRule()
    {
        QFETCH(QString, type);
        QFETCH(int, placement);
        QFETCH(bool, closeMeansDone);
        AnnouncementItem item = popupItem("a");
        item.revision = 4;
        item.frequency.closeMeansDone = closeMeansDone;
        // One revision behind the item, with every field filled: the update must start from zero.
        // A "shown" in the app therefore gives a count of 1, not 8.
        const AnnouncementLocalRecord stale{3, 7, at(5), true, true, 7, at(5)};
        const AnnouncementLocalRecord record
            = updatedAnnouncementRecord(stale, type, AnnouncementPlacement(placement), item, kNow);
        QCOMPARE(record.revision, 4);
        QTEST(int(record.shownCount), "shown");
        QTEST(int(record.keyboardShownCount), "keyboardShown");
        QTEST(record.done, "done");
        QTEST(record.read, "read");
        if (record.shownCount == 1)
            QCOMPARE(record.lastShownAt, std::optional(formatAnnouncementDate(kNow)));
        // Nothing sets done or read back.
        const AnnouncementLocalRecord again = updatedAnnouncementRecord(AnnouncementLocalRecord{4, 0, {}, true, true, 0, {}},
                                                                        type, AnnouncementPlacement(placement), item, kNow);
        // Here the record's revision matches the item's, so its flags carry over. Even "page",
        // which sets neither flag, must leave both true.
        QVERIFY(again.done && again.read);
    }

    void versions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Three pieces are compared and a fourth is ignored. Pieces that are absent count as 0, as
        // the next row shows with 1.2 against 1.2.0.
        QTest::newRow("four pieces") << "1.2.3.4" << "1.2.3" << 0;
        QTest::newRow("blanks around") << " 1.2 \t" << "1.2.0" << 0;
        QTest::newRow("empty piece") << "1..3" << "1.0.3" << 0;
        QTest::newRow("numeric, not text") << "1.10" << "1.9" << 1;
        // A piece counts by its leading digits. "v2" has none and becomes 0, while "1 (517)" gives
        // 1 and "4-beta" gives 4, so a beta equals its release.
        QTest::newRow("letter first") << "v2" << "0" << 0;
        QTest::newRow("build suffix") << "2.3.1 (517)" << "2.3.1" << 0;
        QTest::newRow("beta") << "1.4-beta" << "1.4" << 0;
        QTest::newRow("non-ASCII numeral") << QString::fromUtf8("1.\u0663") << "1.0" << 0;
        // A piece too large for the number type counts as 0 instead of being capped at the largest
        // value, which makes this version equal to 1.0.
        QTest::newRow("overflow") << "1.99999999999999999999" << "1.0" << 0;
        QTest::newRow("older") << "1.9.9" << "2.0" << -1;
    }
    void versions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QTEST(compareAppVersions(a, b), "order");
    }

    void popupFilters()
    {
        AnnouncementDecision::PopupContext popupContext = context();
        QCOMPARE(chosen({popupItem("a")}, popupContext), std::optional(QStringLiteral("a")));

        AnnouncementItem inactive = popupItem("a");
        inactive.active = false;
        AnnouncementItem pageless = popupItem("b");
        pageless.pages.clear();
        AnnouncementItem missingImage = popupItem("c");
        // The hash has the right form but no such file is in the cache. The next item has a hash
        // that is not in that form; both must be passed over, not popped without their picture.
        missingImage.pages[0].image = AnnouncementItem::Image{QStringLiteral("https://x/c.png"), QString(64, QLatin1Char('a')), {}, {}};
        AnnouncementItem badKey = popupItem("d");
        badKey.pages[0].image = AnnouncementItem::Image{QStringLiteral("https://x/d.png"), QStringLiteral("zz"), {}, {}};
        QCOMPARE(chosen({inactive, pageless, missingImage, badKey}, popupContext), std::nullopt);

        // maxShows: 1 after one show never again; 0 or less no limit.
        AnnouncementItem once = popupItem("e");
        // With no interval, the show ten hours ago cannot be what stops the item, which leaves
        // maxShows, at its default, as the reason.
        once.frequency.minIntervalHours = 0;
        const AnnouncementRecords shownOnce{{"e", {1, 1, at(10 * 3600), false, false, 0, {}}}};
        QCOMPARE(chosen({once}, popupContext, shownOnce), std::nullopt);
        once.frequency.maxShows = 0;
        QCOMPARE(chosen({once}, popupContext, shownOnce), std::optional(QStringLiteral("e")));
        once.frequency.maxShows = -3;
        QCOMPARE(chosen({once}, popupContext, shownOnce), std::optional(QStringLiteral("e")));

        // A last show in the future fails even with no interval.
        const AnnouncementRecords future{{"e", {1, 1, formatAnnouncementDate(kNow.addSecs(1)), false, false, 0, {}}}};
        QCOMPARE(chosen({once}, popupContext, future), std::nullopt);

        // The list-wide interval: 23 h is too soon for an "open" item, not for an "upgrade" one.
        popupContext.globalLastPopAt = kNow.addSecs(-23 * 3600);
        QCOMPARE(chosen({popupItem("f")}, popupContext), std::nullopt);
        QCOMPARE(chosen({upgradeItem("g", "2.0")}, popupContext), std::optional(QStringLiteral("g")));
        // The limit is inclusive: exactly 24 hours after the last popup is late enough.
        popupContext.globalLastPopAt = kNow.addSecs(-24 * 3600);
        QCOMPARE(chosen({popupItem("f")}, popupContext), std::optional(QStringLiteral("f")));

        // Blocked: no id, the upgrade flag still worked out.
        popupContext.blocked = true;
        const auto blocked = AnnouncementDecision::popup({upgradeItem("g", "2.0")}, {}, popupContext, *m_images);
        QVERIFY(!blocked.id);
        QVERIFY(blocked.hasUpgradeForThisVersion);
        popupContext.blocked = false;
        // The same item popped a few lines above with the same last popup time, so the popup
        // already made in this session is what stops it.
        popupContext.sessionPopped = true;
        QCOMPARE(chosen({popupItem("f")}, popupContext), std::nullopt);
    }

    void upgradeMatrix_data()
    {
        QTest::addColumn<QString>("appVersion");
        QTest::addColumn<QString>("lastSeen"); // empty: none recorded
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("pops");
        QTest::newRow("app older") << "1.9.9" << "1.9" << true << false;
        QTest::newRow("last seen older") << "2.0.0" << "1.9" << true << true;
        QTest::newRow("none seen, onboarded") << "2.0.0" << "" << true << true;
        // Without a last seen version, onboarding decides. In the last row a version was seen, so
        // onboarding does not matter and the item pops.
        QTest::newRow("none seen, not onboarded") << "2.0.0" << "" << false << false;
        QTest::newRow("seen this one") << "2.0.0" << "2.0" << true << false;
        QTest::newRow("app newer") << "2.1" << "1.0" << false << true;
    }
    void upgradeMatrix()
    {
        QFETCH(QString, appVersion);
        QFETCH(QString, lastSeen);
        QFETCH(bool, onboarded);
        AnnouncementDecision::PopupContext popupContext = context();
        popupContext.appVersion = appVersion;
        popupContext.onboardingCompleted = onboarded;
        if (!lastSeen.isEmpty())
            popupContext.lastWhatsNewSeenVersion = lastSeen;
        QTEST(chosen({upgradeItem("u", "2.0")}, popupContext).has_value(), "pops");
    }

    void upgradeItemsWithoutVersionAndOrder()
    {
        const AnnouncementDecision::PopupContext popupContext = context();
        for (const char *version : {static_cast<const char *>(nullptr), ""}) {
            const auto choice = AnnouncementDecision::popup({upgradeItem("u", version)}, {}, popupContext, *m_images);
            QVERIFY(!choice.id);
            QVERIFY(!choice.hasUpgradeForThisVersion);
        }
        QVERIFY(AnnouncementDecision::hasUpgradeAnnouncement({upgradeItem("u", "2")}, QStringLiteral("2.0.0")));
        // An upgrade item goes ahead of an ordinary one whatever the priority, here 0 against 10.
        // Priority then orders ordinary items.
        QCOMPARE(chosen({popupItem("n", 10), upgradeItem("u", "2.0")}, popupContext), std::optional(QStringLiteral("u")));
        QCOMPARE(chosen({popupItem("low", 1), popupItem("high", 2)}, popupContext), std::optional(QStringLiteral("high")));
    }

    void inboxListsInboxItemsNewestFirst()
    {
        AnnouncementItem inactive = popupItem("old");
        inactive.active = false;
        inactive.publishedAt = QStringLiteral("2024-01-01T00:00:00Z");
        AnnouncementItem read = popupItem("new");
        read.publishedAt = QStringLiteral("2024-02-01T00:00:00Z");
        read.state.readAt = QStringLiteral("2024-02-02T00:00:00Z");
        AnnouncementItem hidden = popupItem("hidden");
        hidden.inbox = false;
        // Done but not read, and without a publication date: it sorts after the dated items and
        // still counts as unread.
        AnnouncementItem dismissedAtHome = popupItem("home");
        const AnnouncementRecords records{{"home", {1, 0, {}, true, false, 0, {}}}};
        const auto inbox = AnnouncementDecision::inbox({inactive, hidden, read, dismissedAtHome}, records);
        QStringList order;
        for (const AnnouncementItem &item : inbox.items)
            order.append(item.id);
        QCOMPARE(order, (QStringList{"new", "old", "home"}));
        QCOMPARE(inbox.unread, (QSet<QString>{"old", "home"}));
    }
};

VELOR_TEST(AnnouncementRulesTest)
#include "AnnouncementRulesTest.moc"
