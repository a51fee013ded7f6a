/*
 * Checks what the announcements store keeps in Preferences: records per item, the event queue, the
 * time of the last pop-up, and the cached lists with their fetch times. Several tests run once in
 * memory and once on a file, through data rows they share. Calls that read or write records or the
 * queue are made with lock() held, while recordEvent(), saveList() and clearCachedLists() are
 * called without it. The helpers at the top build items and events that differ only in a few
 * fields, so whole lists can be compared.
 */
#include "announcements/AnnouncementRules.h"
#include "announcements/AnnouncementsLocalStore.h"

#include "platform/preferences/Preferences.h"

#include "support/TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// A fixed UTC time on a whole second, so it can be compared for equality after being stored as
// text and read back.
const QDateTime kNow = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);

// The trigger is a parameter because it decides whether a show counts as the last pop-up.
AnnouncementItem item(const QString &id, const char *trigger = "open")
{
    AnnouncementItem value;
    value.id = id;
    value.trigger.type = QString::fromUtf8(trigger);
    return value;
}

// The number goes into the id, so comparing two lists checks their order as well as their content.
AnnouncementEvent event(int n)
{
    return {QStringLiteral("e%1").arg(n), 1, QStringLiteral("shown"), QStringLiteral("app"), std::nullopt,
            formatAnnouncementDate(kNow)};
}

// Covers from up to from + count - 1: events(199, 3) gives e199, e200 and e201.
QList<AnnouncementEvent> events(int from, int count)
{
    QList<AnnouncementEvent> list;
    for (int n = from; n < from + count; ++n)
        list.append(event(n));
    return list;
}

} // namespace

// The temporary folder is shared by all tests of the class, so each test needs a file name of its
// own.
class AnnouncementsLocalStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;

    // The store on a preferences file, or in memory.
    [[nodiscard]] std::unique_ptr<Preferences> preferences(bool onFile) const
    {
        if (!onFile)
            return Preferences::inMemory();
        // The counter lives across calls, giving prefs-1.json, prefs-2.json and so on. Without it
        // a data row would open the file of an earlier row and find its values.
        static int count = 0;
        return Preferences::openFile(m_folder.filePath(QStringLiteral("prefs-%1.json").arg(++count)));
    }

    // Replaces all records with count default ones, named r000, r001 and so on, and adds their
    // names to ids if given. It takes the lock itself, so callers do not hold it.
    static void fillRecords(AnnouncementsLocalStore &store, int count, QSet<QString> *ids = nullptr)
    {
        AnnouncementRecords records;
        for (int n = 0; n < count; ++n) {
            records[QStringLiteral("r%1").arg(n, 3, 10, QLatin1Char('0'))] = AnnouncementLocalRecord();
            if (ids)
                ids->insert(QStringLiteral("r%1").arg(n, 3, 10, QLatin1Char('0')));
        }
        const auto held = store.lock();
        store.saveRecords(records);
    }

private Q_SLOTS:
    // Qt Test finds the rows of a test by its name plus "_data", so each test that uses these rows
    // has a small function that forwards here.
    void storage_data()
    {
        QTest::addColumn<bool>("onFile");
        QTest::newRow("in memory") << false;
        QTest::newRow("preferences file") << true;
    }

    void emptyAndCorruptValuesReadEmpty_data() { storage_data(); }
    void emptyAndCorruptValuesReadEmpty()
    {
        QFETCH(bool, onFile);
        const auto defaults = preferences(onFile);
        AnnouncementsLocalStore store(defaults.get());
        {
            const auto held = store.lock();
            QVERIFY(store.records().empty());
            QVERIFY(store.eventQueue().isEmpty());
        }
        QVERIFY(!store.globalLastPopAt());
        QVERIFY(!store.fetchedAt(AnnouncementPlacement::app));
        QVERIFY(!store.cachedList(AnnouncementPlacement::app));

        // The first two values are valid JSON of the wrong shape: a number in place of a record,
        // and an event with a numeric id and no other fields. The third is text that is no date.
        // All must read as empty, not fail.
        defaults->setValue(AnnouncementsLocalStore::kRecordsKey, QByteArray("{\"a\": 3}"));
        defaults->setValue(AnnouncementsLocalStore::kEventQueueKey, QByteArray("[{\"id\": 1}]"));
        defaults->setValue(AnnouncementsLocalStore::kGlobalLastPopAtKey, QStringLiteral("yesterday"));
        {
            const auto held = store.lock();
            QVERIFY(store.records().empty());
            QVERIFY(store.eventQueue().isEmpty());
        }
        QVERIFY(!store.globalLastPopAt());
        // Recording on top of the unreadable value starts from an empty map, so x is the only
        // record afterwards.
        store.recordEvent(AnnouncementEventType::open, AnnouncementPlacement::inbox, item(QStringLiteral("x")), kNow, {});
        const auto held = store.lock();
        QCOMPARE(store.records().size(), size_t(1));
        QVERIFY(store.records().at(QStringLiteral("x")).read);
    }

    // The first row is the one case that stamps: type shown, placement app, trigger other than
    // upgrade. Each further row changes just one of these three and expects no stamp. The
    // placement travels as an int, so the enum needs no registration with Qt's meta types.
    void lastPopUpIsStampedOnlyForCountedShows_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("placement");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("stamped");
        QTest::newRow("shown in the app") << "shown" << int(AnnouncementPlacement::app) << "open" << true;
        QTest::newRow("upgrade note") << "shown" << int(AnnouncementPlacement::app) << "upgrade" << false;
        QTest::newRow("shown in the inbox") << "shown" << int(AnnouncementPlacement::inbox) << "open" << false;
        QTest::newRow("click") << "click" << int(AnnouncementPlacement::app) << "open" << false;
    }
    void lastPopUpIsStampedOnlyForCountedShows()
    {
        QFETCH(QString, type);
        QFETCH(int, placement);
        QFETCH(QString, trigger);
        const auto defaults = Preferences::inMemory();
        AnnouncementsLocalStore store(defaults.get());
        store.recordEvent(type, AnnouncementPlacement(placement), item(QStringLiteral("a"), trigger.toUtf8().constData()),
                          kNow, {});
        const auto stamp = store.globalLastPopAt();
        QTEST(stamp.has_value(), "stamped");
        if (stamp)
            QCOMPARE(*stamp, kNow);
    }

    void recordsAreTrimmedSparingTheCurrentList_data() { storage_data(); }
    void recordsAreTrimmedSparingTheCurrentList()
    {
        QFETCH(bool, onFile);
        const auto defaults = preferences(onFile);
        AnnouncementsLocalStore store(defaults.get());

        // 301 records, all in the current list: nothing goes.
        QSet<QString> listed;
        // 300 records and the new item make 301, one over the limit of 300. As every id is
        // protected, the store goes over the limit instead of dropping one.
        fillRecords(store, 300, &listed);
        listed.insert(QStringLiteral("new"));
        store.recordEvent(AnnouncementEventType::shown, AnnouncementPlacement::inbox, item(QStringLiteral("new")), kNow, listed);
        {
            const auto held = store.lock();
            QCOMPARE(store.records().size(), size_t(301));
        }

        // 305 after the update, 10 of them not in the list: 5 of those go, the item's own stays.
        QSet<QString> all;
        // r000 to r303 are 304 records, and "own" makes 305.
        fillRecords(store, 304, &all);
        QSet<QString> protectedIds = all;
        // Takes r000, r030 and so on up to r270 out of the protected set. Five of these ten must
        // go to get back to 300; which five is left open. "own" is not in the set either, yet it
        // must stay because it is the item being recorded.
        for (int n = 0; n < 10; ++n)
            protectedIds.remove(QStringLiteral("r%1").arg(n * 30, 3, 10, QLatin1Char('0')));
        store.recordEvent(AnnouncementEventType::shown, AnnouncementPlacement::inbox, item(QStringLiteral("own")), kNow,
                          protectedIds);
        const auto held = store.lock();
        const AnnouncementRecords records = store.records();
        QCOMPARE(records.size(), size_t(300));
        QVERIFY(records.count(QStringLiteral("own")));
        for (const QString &id : std::as_const(protectedIds))
            QVERIFY2(records.count(id), qPrintable(id));
    }

    void listsAndFetchTimes_data() { storage_data(); }
    void listsAndFetchTimes()
    {
        QFETCH(bool, onFile);
        const auto defaults = preferences(onFile);
        AnnouncementsLocalStore store(defaults.get());
        // This record is here to show at the end that clearing the lists leaves the records alone.
        store.recordEvent(AnnouncementEventType::open, AnnouncementPlacement::inbox, item(QStringLiteral("kept")), kNow, {});
        AnnouncementList list;
        list.items = {item(QStringLiteral("a"))};
        for (const AnnouncementPlacement placement : AnnouncementPlacements::all)
            store.saveList(list, placement, kNow.addSecs(5));
        QCOMPARE(store.cachedList(AnnouncementPlacement::banner), std::optional(list));
        QCOMPARE(store.fetchedAt(AnnouncementPlacement::app), std::optional(kNow.addSecs(5)));
        store.clearCachedLists();
        // Both the list and its fetch time must go, for each placement.
        for (const AnnouncementPlacement placement : AnnouncementPlacements::all) {
            QVERIFY(!store.cachedList(placement));
            QVERIFY(!store.fetchedAt(placement));
        }
        const auto held = store.lock();
        QCOMPARE(store.records().size(), size_t(1));
    }

    void eventQueue_data() { storage_data(); }
    void eventQueue()
    {
        QFETCH(bool, onFile);
        const auto defaults = preferences(onFile);
        AnnouncementsLocalStore store(defaults.get());
        // The new events come first in the call but go to the end of the queue. 199 old and 3 new
        // make 202, so the two oldest, e0 and e1, are dropped and e2 to e201 remain.
        const QList<AnnouncementEvent> capped = AnnouncementsLocalStore::appendingEvents(events(199, 3), events(0, 199), 200);
        QCOMPARE(capped, events(2, 200));

        const auto held = store.lock();
        QVERIFY(store.saveEventQueue(capped));
        QCOMPARE(store.eventQueue(), capped);
        // An empty queue removes the key instead of storing an empty array.
        QVERIFY(store.saveEventQueue({}));
        QVERIFY(!defaults->contains(AnnouncementsLocalStore::kEventQueueKey));
    }

    void storedValuesSurviveReopening()
    {
        // The inner scope destroys the store and the preferences before the file is opened again,
        // so the values below can only come from the file.
        const QString path = m_folder.filePath(QStringLiteral("reopened.json"));
        {
            const auto defaults = Preferences::openFile(path);
            AnnouncementsLocalStore store(defaults.get());
            store.recordEvent(AnnouncementEventType::shown, AnnouncementPlacement::app, item(QStringLiteral("a")), kNow, {});
            const auto held = store.lock();
            QVERIFY(store.saveEventQueue(events(0, 2)));
            QVERIFY(defaults->flush());
        }
        const auto defaults = Preferences::openFile(path);
        AnnouncementsLocalStore store(defaults.get());
        QCOMPARE(store.globalLastPopAt(), std::optional(kNow));
        const auto held = store.lock();
        QCOMPARE(store.records().at(QStringLiteral("a")).shownCount, 1);
        QCOMPARE(store.eventQueue(), events(0, 2));
    }

    // A store without preferences must still accept every call: the lock can be taken, reads give
    // empty values, and saveEventQueue() returns false so that the caller knows nothing was kept.
    void withoutPreferencesNothingIsKept()
    {
        AnnouncementsLocalStore store(nullptr);
        store.recordEvent(AnnouncementEventType::shown, AnnouncementPlacement::app, item(QStringLiteral("a")), kNow, {});
        QVERIFY(!store.globalLastPopAt());
        const auto held = store.lock();
        QVERIFY(store.records().empty());
        QVERIFY(!store.saveEventQueue(events(0, 1)));
        QVERIFY(store.eventQueue().isEmpty());
    }
};

VELOR_TEST(AnnouncementsLocalStoreTest)
#include "AnnouncementsLocalStoreTest.moc"
