/*
 * Pins down how announcement records are read from JSON, written back, dated, sorted and queued.
 * Reading an item is lenient: a missing or mistyped field falls back to its default, and only an
 * unusable id costs the item. Reading an event is strict, and one bad field rejects it. Test data
 * passes through J() to become real JSON, is read into records and compared by equality, often
 * after a round trip through the writer. The class has no members, so the slots are independent of
 * each other.
 */
#include "announcements/AnnouncementRecords.h"
#include "core/Json.h"

#include "support/TestRegistry.h"

#include <QTest>

namespace {

// JSON written with single quotes, so that the test data needs no escaping.
QByteArray J(const char *text) { return QByteArray(text).replace('\'', '"'); }

// For JSON that has to read. A failure ends the whole run through qFatal, since QVERIFY returns
// without a value and cannot be used in a function that returns an item.
AnnouncementItem readItem(const QByteArray &json)
{
    const auto item = AnnouncementJson::readItem(json);
    if (!item)
        qFatal("item did not read: %s", json.constData());
    return *item;
}

// Sets only what the sort orders look at; nullopt stands for an item without a date.
AnnouncementItem dated(const char *id, std::optional<QString> publishedAt, qint64 priority = 0)
{
    AnnouncementItem item;
    item.id = QString::fromUtf8(id);
    item.publishedAt = std::move(publishedAt);
    item.priority = priority;
    return item;
}

QStringList ids(const QList<AnnouncementItem> &items)
{
    QStringList result;
    for (const AnnouncementItem &item : items)
        result.append(item.id);
    return result;
}

// Samples differ only in id and page. Two calls with the same arguments therefore give equal
// events, which the removal test relies on.
AnnouncementEvent sample(const char *id, std::optional<qint64> page = std::nullopt)
{
    return {QString::fromUtf8(id), 1, QStringLiteral("shown"), QStringLiteral("app"), page,
            QStringLiteral("2024-05-01T08:30:00Z")};
}

} // namespace

class AnnouncementRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void itemWithOnlyAnIdReadsWithEveryDefault()
    {
        const AnnouncementItem item = readItem(J("{'id': 'a'}"));
        QCOMPARE(item.id, QStringLiteral("a"));
        QCOMPARE(item.revision, 1);
        QCOMPARE(item.kind, QStringLiteral("notice"));
        QCOMPARE(item.priority, 0);
        QVERIFY(!item.publishedAt);
        QVERIFY(item.active);
        // Without a trigger object the type is "open" and there is no version.
        QCOMPARE(item.trigger, (AnnouncementItem::Trigger{QStringLiteral("open"), std::nullopt}));
        // In order: shown at most once, 24 hours between shows, and closing counts as done.
        QCOMPARE(item.frequency, (AnnouncementItem::Frequency{1, 24, true}));
        QVERIFY(!item.popup);
        QVERIFY(!item.keyboard);
        // The inbox is the one placement that is on by default; popup, keyboard, home, banner and
        // website have to be asked for.
        QVERIFY(item.inbox);
        QVERIFY(!item.home && !item.banner && !item.website);
        QVERIFY(item.title.isEmpty());
        QVERIFY(item.pages.isEmpty());
        QVERIFY(!item.button);
        QCOMPARE(item.state, AnnouncementItem::ServerState());
    }

    void listKeepsTheItemsThatRead()
    {
        // The number, the object without an id and the object with a numeric id are dropped one by
        // one. The rest of the list survives in its order.
        const auto list = AnnouncementJson::readList(
            J("{'items': [{'id': 'a'}, 42, {'title': 'x'}, {'id': 7}, {'id': 'b'}]}"));
        QVERIFY(list);
        QCOMPARE(ids(list->items), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(list->settings.minIntervalHours, 24.0);
    }

    void listEdges_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<int>("items");
        QTest::addColumn<double>("interval");
        // A wrong type for "items" gives an empty list, not a failed read.
        QTest::newRow("items as an object") << J("{'items': {'id': 'a'}}") << true << 0 << 24.0;
        QTest::newRow("no settings") << J("{'items': []}") << true << 0 << 24.0;
        // A number written as text is not converted, so the default of 24 applies and not 6.
        QTest::newRow("interval as text") << J("{'settings': {'minIntervalHours': '6'}}") << true << 0 << 24.0;
        QTest::newRow("interval") << J("{'settings': {'minIntervalHours': 1.5}}") << true << 0 << 1.5;
        // Only the outermost value decides whether the list reads: it has to be valid JSON and an
        // object.
        QTest::newRow("an array") << J("[{'id': 'a'}]") << false << 0 << 0.0;
        QTest::newRow("not JSON") << QByteArray("{") << false << 0 << 0.0;
    }
    void listEdges()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        const auto list = AnnouncementJson::readList(json);
        QCOMPARE(list.has_value(), reads);
        // For input that does not read, the remaining columns are fillers and there is no list to
        // compare them with.
        if (!reads)
            return;
        QTEST(int(list->items.size()), "items");
        QTEST(list->settings.minIntervalHours, "interval");
    }

    void mistypedFieldsTakeTheirDefaults_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("expected"); // what the item writes as, for the fields concerned
        QTest::newRow("active null") << J("{'id': 'a', 'active': null}") << J("{'id': 'a'}");
        QTest::newRow("active text") << J("{'id': 'a', 'active': 'no'}") << J("{'id': 'a'}");
        // Numbers do not pass for booleans: 1 does not turn the popup on, and 0 does not turn the
        // inbox off.
        QTest::newRow("popup 1") << J("{'id': 'a', 'popup': 1}") << J("{'id': 'a'}");
        QTest::newRow("inbox 0") << J("{'id': 'a', 'inbox': 0}") << J("{'id': 'a'}");
        QTest::newRow("priority text") << J("{'id': 'a', 'priority': '9'}") << J("{'id': 'a'}");
        QTest::newRow("revision 2.5") << J("{'id': 'a', 'revision': 2.5}") << J("{'id': 'a'}");
        // A revision written with a decimal point is not taken as an integer even when it is
        // whole, so this gives the default of 1, not 2.
        QTest::newRow("revision 2.0") << J("{'id': 'a', 'revision': 2.0}") << J("{'id': 'a'}");
        QTest::newRow("trigger text") << J("{'id': 'a', 'trigger': 'upgrade'}") << J("{'id': 'a'}");
        // Fields of a nested object fall back one at a time: the bad version is dropped while the
        // type "upgrade" stays.
        QTest::newRow("upgrade with a numeric version")
            << J("{'id': 'a', 'trigger': {'type': 'upgrade', 'version': 2}}")
            << J("{'id': 'a', 'trigger': {'type': 'upgrade'}}");
        // Zero is a valid maxShows and is kept. The members left out get the same defaults as when
        // the whole object is missing.
        QTest::newRow("frequency with only maxShows 0")
            << J("{'id': 'a', 'frequency': {'maxShows': 0}}")
            << J("{'id': 'a', 'frequency': {'maxShows': 0, 'minIntervalHours': 24, 'closeMeansDone': true}}");
        // An empty object still creates a keyboard slot, unlike a missing one. Its maxShows
        // defaults to 3, where the frequency's defaults to 1.
        QTest::newRow("empty keyboard slot") << J("{'id': 'a', 'keyboard': {}}")
                                             << J("{'id': 'a', 'keyboard': {'text': '', 'maxShows': 3}}");
        // A button is read whole or not at all: a missing label or a url that is no text drops it,
        // not just the field.
        QTest::newRow("button without label") << J("{'id': 'a', 'button': {'url': 'https://x'}}")
                                              << J("{'id': 'a'}");
        QTest::newRow("button url a number") << J("{'id': 'a', 'button': {'label': 'Go', 'url': 3}}")
                                             << J("{'id': 'a'}");
        // The first six pages are kept and later ones are cut off, without failing the item.
        QTest::newRow("eight pages keep six")
            << J("{'id': 'a', 'pages': [{'title': '1'}, {'title': '2'}, {'title': '3'}, {'title': '4'}, {'title': '5'}, {'title': '6'}, {'title': '7'}, {'title': '8'}]}")
            << J("{'id': 'a', 'pages': [{'title': '1'}, {'title': '2'}, {'title': '3'}, {'title': '4'}, {'title': '5'}, {'title': '6'}]}");
        // One bad element drops all the pages, unlike the list of items, where only the bad
        // element goes.
        QTest::newRow("pages with a text") << J("{'id': 'a', 'pages': [{'title': '1'}, 'two']}")
                                           << J("{'id': 'a'}");
        // An image needs its digest. Without one the image is dropped, but its page keeps title
        // and body.
        QTest::newRow("image without sha256")
            << J("{'id': 'a', 'pages': [{'title': 't', 'body': 'b', 'image': {'url': 'u'}}]}")
            << J("{'id': 'a', 'pages': [{'title': 't', 'body': 'b'}]}");
        // A mistyped width costs the whole image, not just the width.
        QTest::newRow("image width as text")
            << J("{'id': 'a', 'pages': [{'title': 't', 'image': {'url': 'u', 'sha256': 's', 'width': '9'}}]}")
            << J("{'id': 'a', 'pages': [{'title': 't'}]}");
        QTest::newRow("image without width")
            << J("{'id': 'a', 'pages': [{'image': {'url': 'u', 'sha256': 's', 'height': 9}}]}")
            << J("{'id': 'a', 'pages': [{'image': {'url': 'u', 'sha256': 's', 'height': 9}}]}");
        // The state's fields fall back separately. "doneAt" accepts any text at this point, since
        // it is stored as text and not parsed as a date.
        QTest::newRow("state fields mistyped")
            << J("{'id': 'a', 'state': {'shownCount': '2', 'readAt': 5, 'doneAt': 'x'}}")
            << J("{'id': 'a', 'state': {'doneAt': 'x'}}");
    }
    void mistypedFieldsTakeTheirDefaults()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, expected);
        // The expected JSON goes through the same reader, so each row states that two texts mean
        // the same item.
        QCOMPARE(readItem(json), readItem(expected));
    }

    void writingLeavesAbsentOptionalsOutAndReadsBackEqual()
    {
        const AnnouncementItem defaults = readItem(J("{'id': 'a'}"));
        // The output is parsed again to look at single keys, because comparing items could not
        // tell a written default from a key left out.
        const auto written = Json::parse(AnnouncementJson::writeItem(defaults));
        QVERIFY(written);
        // Defaults are written out explicitly; only optional members without a value are left out.
        QVERIFY((*written)["popup"] == Json::Value(false));
        QVERIFY((*written)["inbox"] == Json::Value(true));
        QVERIFY((*written)["frequency"]["maxShows"] == Json::Value(1));
        QVERIFY(!written->contains("publishedAt"));
        QVERIFY(!written->contains("keyboard"));
        QVERIFY(!written->contains("button"));
        QCOMPARE(AnnouncementJson::readItem(AnnouncementJson::writeItem(defaults)), std::optional(defaults));

        // Each field has a value other than its default, so a field the writer or reader forgets
        // would come back as its default and break the comparison. The title also covers text
        // beyond ASCII.
        const AnnouncementItem full = readItem(J("{'id': 'z', 'revision': 3, 'kind': 'feature', 'priority': -2, 'publishedAt': '2024-05-01T08:30:00Z', 'active': false, 'trigger': {'type': 'upgrade', 'version': '2.0'}, 'frequency': {'maxShows': 0, 'minIntervalHours': 0.5, 'closeMeansDone': false}, 'popup': true, 'keyboard': {'text': 'k', 'maxShows': 1}, 'inbox': false, 'home': true, 'banner': true, 'website': true, 'title': '标题', 'pages': [{'image': {'url': 'https://x/a.png', 'sha256': 'ab', 'width': 3, 'height': 4}, 'title': 'p', 'body': '- **b**'}], 'button': {'label': 'Go', 'url': 'velor://home'}, 'state': {'shownCount': 2, 'lastShownAt': 'x', 'readAt': 'r', 'doneAt': 'd', 'keyboardShownCount': 1, 'lastKeyboardShownAt': 'k'}}"));
        QCOMPARE(AnnouncementJson::readItem(AnnouncementJson::writeItem(full)), std::optional(full));
        // The interval is 6, not the default of 24, so losing the settings would show here.
        AnnouncementList list{{6}, {defaults, full}};
        QCOMPARE(AnnouncementJson::readList(AnnouncementJson::writeList(list)), std::optional(list));
    }

    void dates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms"); // -1: none
        // Expected values are offsets from this moment, 08:30 UTC, so the row with ".250" expects
        // 250 ms more.
        const qint64 base = QDateTime(QDate(2024, 5, 1), QTime(8, 30), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("Z") << QStringLiteral("2024-05-01T08:30:00Z") << base;
        QTest::newRow("fraction") << QStringLiteral("2024-05-01T08:30:00.250Z") << base + 250;
        // 10:30 at two hours ahead of UTC is 08:30 UTC, the same instant as the base.
        QTest::newRow("offset") << QStringLiteral("2024-05-01T10:30:00+0200") << base;
        QTest::newRow("offset with colon") << QStringLiteral("2024-05-01T10:30:00+02:00") << base;
        // A negative offset is added back: 07:30 at one hour behind UTC is again 08:30 UTC.
        QTest::newRow("negative offset") << QStringLiteral("2024-05-01T07:30:00-0100") << base;
        QTest::newRow("date only") << QStringLiteral("2024-05-01") << qint64(-1);
        QTest::newRow("empty") << QString() << qint64(-1);
        // A time without a zone is refused rather than read as local time, which would give a
        // different instant on each machine.
        QTest::newRow("no zone") << QStringLiteral("2024-05-01T08:30:00") << qint64(-1);
        QTest::newRow("month 13") << QStringLiteral("2024-13-01T08:30:00Z") << qint64(-1);
        QTest::newRow("words") << QStringLiteral("yesterday") << qint64(-1);
    }
    void dates()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        const auto moment = parseAnnouncementDate(text);
        // Compares instants in milliseconds, so it does not matter in which offset the parsed
        // moment is expressed.
        QCOMPARE(moment ? moment->toMSecsSinceEpoch() : qint64(-1), ms);
        QVERIFY(!parseAnnouncementDate(std::nullopt));
    }

    void writtenDatesAreUTCWithoutFraction()
    {
        // With 999 ms the text would move to the next minute if the writer rounded; it cuts the
        // fraction off and stays at second 59.
        const QDateTime moment = QDateTime(QDate(2024, 5, 1), QTime(8, 30, 59, 999), Qt::UTC);
        QCOMPARE(formatAnnouncementDate(moment), QStringLiteral("2024-05-01T08:30:59Z"));
        // The same instant reads 09:30:59 at this offset, so the writer has to convert it to UTC
        // before adding the "Z".
        QCOMPARE(formatAnnouncementDate(moment.toOffsetFromUtc(3600)), QStringLiteral("2024-05-01T08:30:59Z"));
    }

    void newestFirstAndPriorityOrder()
    {
        // The input covers each rule of the order: the newest date first, equal dates by ascending
        // id ("a" before "z"), and the item without a date last.
        QList<AnnouncementItem> items{dated("b", QStringLiteral("2024-05-01T00:00:00Z")), dated("c", std::nullopt),
                                      dated("z", QStringLiteral("2024-05-02T00:00:00Z")),
                                      dated("a", QStringLiteral("2024-05-02T00:00:00Z"))};
        sortNewestFirst(items);
        QCOMPARE(ids(items), (QStringList{"a", "z", "b", "c"}));

        // A higher priority goes first even when its date is older.
        QVERIFY(priorityOrder(dated("old", QStringLiteral("2023-01-01T00:00:00Z"), 1),
                              dated("new", QStringLiteral("2024-01-01T00:00:00Z"), 0)));
        // With equal priorities the newer date decides.
        QVERIFY(priorityOrder(dated("new", QStringLiteral("2024-01-01T00:00:00Z")),
                              dated("old", QStringLiteral("2023-01-01T00:00:00Z"))));
        // Code points, not UTF-16 units: U+FF21 comes before U+1F600.
        QVERIFY(codePointLess(QStringLiteral("\uFF21"), QString::fromUcs4(U"\U0001F600")));
        // When one string is the beginning of the other, the shorter one comes first.
        QVERIFY(codePointLess(QStringLiteral("ab"), QStringLiteral("abc")));
    }

    void removingSentEvents()
    {
        const AnnouncementEvent e1 = sample("1");
        const AnnouncementEvent e2 = sample("2");
        // The first argument is what was sent, the second the queue. One sent event removes one
        // equal entry, the earliest, so the later copy of e1 stays queued.
        QCOMPARE(removeSentEvents({e1}, {e1, e2, e1}), (QList<AnnouncementEvent>{e2, e1}));
        QCOMPARE(removeSentEvents({sample("9")}, {e1, e2}), (QList<AnnouncementEvent>{e1, e2}));
        // The whole event is compared, not just its id: a different page means no match, and the
        // queue is left as it was.
        QCOMPARE(removeSentEvents({sample("1", 1)}, {e1}), (QList<AnnouncementEvent>{e1}));
    }

    void events()
    {
        // This event has no "at", and the next has its page as text; either is enough to reject
        // it. Leaving the page out altogether is fine, as the third read shows.
        QVERIFY(!AnnouncementJson::readEvent(J("{'id': 'a', 'revision': 1, 'type': 'shown', 'placement': 'app'}")));
        QVERIFY(!AnnouncementJson::readEvent(
            J("{'id': 'a', 'revision': 1, 'type': 'shown', 'placement': 'app', 'page': '1', 'at': 't'}")));
        const auto read = AnnouncementJson::readEvent(
            J("{'id': 'a', 'revision': 1, 'type': 'shown', 'placement': 'app', 'at': 't'}"));
        QVERIFY(read && !read->page);
        // One event with a page and one without, so the round trip covers both forms as well as
        // the order of the queue.
        const QList<AnnouncementEvent> queue{sample("1", 2), sample("2")};
        QCOMPARE(AnnouncementJson::readEvents(AnnouncementJson::writeEvents(queue)), std::optional(queue));
    }

    void placements()
    {
        QCOMPARE(AnnouncementPlacements::fromText(QStringLiteral("banner")), std::optional(AnnouncementPlacement::banner));
        // The match is exact, so a capital letter is enough to make a name unknown.
        QVERIFY(!AnnouncementPlacements::fromText(QStringLiteral("App")));
        QVERIFY(!AnnouncementPlacements::fromText(QString()));
        QStringList texts;
        for (const AnnouncementPlacement placement : AnnouncementPlacements::all)
            texts.append(AnnouncementPlacements::text(placement));
        // Fixes both the spelling of the names and the order in which the placements are listed.
        QCOMPARE(texts, (QStringList{"app", "keyboard", "inbox", "home", "banner"}));
    }
};

VELOR_TEST(AnnouncementRecordsTest)
#include "AnnouncementRecordsTest.moc"
