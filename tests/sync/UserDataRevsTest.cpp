/*
 * Pins down how revision numbers per kind of user data are decoded from the account record's JSON,
 * passed on in notifications and kept in a ledger in the preferences. The decoder and the
 * notification reader both return an optional, so unusable input stays distinct from an empty set.
 * The last tests cover the lease that lets one owner at a time work on a kind. Ledger and lease
 * run on in-memory preferences, and the lease takes its time from a passed-in clock, so expiry
 * needs no waiting.
 */
#include "sync/UserDataRevs.h"
#include "sync/UserDataSyncLease.h"

#include "platform/preferences/Preferences.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

// The data revisions the account record reports, and their announcement.
class UserDataRevsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decoding()
    {
        // Entries are judged one by one: the text, the Boolean, the negative number and the
        // fraction are dropped, and clipboard goes although 9 is a valid number, because it is not
        // among the kinds. Zero is a valid revision, so history stays.
        const auto revs = UserDataRevs::decode(QByteArray(
            R"({"quota":{},"dataRevs":{"settings":3,"dictionary":"7","phrases":true,"clipboard":9,"souls":-1,"history":0,"skills":2.5}})"));
        QVERIFY(revs);
        QCOMPARE(revs->values, (std::map<UserDataKind, qint64>{{UserDataKind::settings, 3}, {UserDataKind::history, 0}}));
        // An empty object is a readable answer with no revisions, while null, an array or a
        // missing key gives nullopt.
        QCOMPARE(UserDataRevs::decode(QByteArray(R"({"dataRevs":{}})")), std::optional<UserDataRevs>(UserDataRevs{}));
        QVERIFY(!UserDataRevs::decode(QByteArray(R"({"dataRevs":null})")));
        QVERIFY(!UserDataRevs::decode(QByteArray(R"({"daily":{}})")));
        QVERIFY(!UserDataRevs::decode(QByteArray(R"({"dataRevs":[1]})")));
        QVERIFY(!UserDataRevs::decode(QByteArray("[]")));
    }

    void seenRevisionsArePostedLater()
    {
        TestHelpers::NotificationRecorder seen(UserDataRevs::seenNotification);
        UserDataRevs::postSeen(QByteArray(R"({"dataRevs":{"phrases":4}})"));
        // A record without dataRevs posts nothing, which is why two calls end in one notification.
        UserDataRevs::postSeen(QByteArray(R"({"quota":1})"));
        QCOMPARE(seen.count(), 0); // queued, never inside the caller's step
        TestHelpers::processEvents();
        QCOMPARE(seen.count(), 1);
        const QVariantMap revs = seen.received().first().userInfo.value(QStringLiteral("revs")).toMap();
        QCOMPARE(revs, (QVariantMap{{QStringLiteral("phrases"), qint64(4)}}));
    }

    void seenNotification_data()
    {
        QTest::addColumn<QVariant>("revs");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QList<qint64>>("expected"); // settings, dictionary when readable
        // Int and qint64 are both accepted, and the unknown clipboard entry is skipped without
        // spoiling the rest.
        QTest::newRow("integers") << QVariant(QVariantMap{{"settings", 5}, {"dictionary", qint64(7)}, {"clipboard", 2}})
                                  << true << QList<qint64>{5, 7};
        QTest::newRow("negative dropped") << QVariant(QVariantMap{{"settings", 5}, {"dictionary", -1}}) << true
                                          << QList<qint64>{5};
        // Stricter than decode: a value that is not an integer makes the whole map unreadable, so
        // even the valid settings revision 5 is lost. A negative integer costs only its own entry.
        QTest::newRow("a text anywhere") << QVariant(QVariantMap{{"settings", 5}, {"dictionary", "7"}}) << false
                                         << QList<qint64>{};
        QTest::newRow("a fraction") << QVariant(QVariantMap{{"settings", 5.5}}) << false << QList<qint64>{};
        QTest::newRow("a Boolean") << QVariant(QVariantMap{{"settings", true}}) << false << QList<qint64>{};
        QTest::newRow("not a map") << QVariant(QVariantList{5}) << false << QList<qint64>{};
        QTest::newRow("missing") << QVariant() << false << QList<qint64>{};
    }
    void seenNotification()
    {
        QFETCH(QVariant, revs);
        QFETCH(bool, readable);
        QFETCH(QList<qint64>, expected);
        Notification note{UserDataRevs::seenNotification, nullptr, {}};
        // The "missing" row holds an invalid QVariant; skipping the insert tests an absent key
        // rather than a key without a value.
        if (revs.isValid())
            note.userInfo.insert(QStringLiteral("revs"), revs);
        const auto read = UserDataRevs::fromSeenNotification(note);
        QCOMPARE(bool(read), readable);
        if (!read)
            return;
        QList<qint64> values;
        // The map iterates in key order, so settings comes before dictionary as in the expected
        // list.
        for (const auto &[kind, revision] : read->values)
            values.append(revision);
        QCOMPARE(values, expected);
    }

    void didRefreshIsPostedAtOnce()
    {
        TestHelpers::NotificationRecorder refreshed(UserDataRevs::didRefreshNotification);
        UserDataRevs::postDidRefresh(UserDataKind::souls);
        // Checked without running the event loop: unlike postSeen, this notification is delivered
        // before the call returns.
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(refreshed.received().first().userInfo, (QVariantMap{{QStringLiteral("kind"), QStringLiteral("souls")}}));
    }

    void ledgerStore()
    {
        auto preferences = Preferences::inMemory();
        const UserDataRevs::Store store{preferences.get()};
        QCOMPARE(store.load(), UserDataRevs::Ledger{});
        const UserDataRevs::Ledger ledger{QStringLiteral("0123456789abcdef"), {{QStringLiteral("dictionary"), 5}}};
        store.save(ledger);
        QVERIFY(preferences->dataValue(UserDataRevs::Store::key)); // data, not a string
        QCOMPARE(store.load(), ledger);

        // The account is optional on load and comes back as nullopt, while the handled revisions
        // are still used.
        preferences->setValue(UserDataRevs::Store::key, QByteArray(R"({"handled":{"history":3}})"));
        QCOMPARE(store.load(), (UserDataRevs::Ledger{std::nullopt, {{QStringLiteral("history"), 3}}}));
        preferences->setValue(UserDataRevs::Store::key, QByteArray(R"({"account":"0123456789abcdef"})"));
        QCOMPARE(store.load(), UserDataRevs::Ledger{}); // "handled" is required
        preferences->setValue(UserDataRevs::Store::key, QStringLiteral(R"({"handled":{}})"));
        QCOMPARE(store.load(), UserDataRevs::Ledger{}); // a string is no data

        // A store built without preferences ignores the save and loads an empty ledger.
        const UserDataRevs::Store inert{};
        inert.save(ledger);
        QCOMPARE(inert.load(), UserDataRevs::Ledger{});
    }

    // 60 s leases read at t = 1000.
    void lease_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<double>("until");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("acquired");
        QTest::addColumn<double>("untilAfter");
        // At t = 1000 a lease counts only while 1000 < until <= 1060. One ending at 1060.5 reaches
        // further than a full 60 s term, so it is ignored and cannot block others. A successful
        // acquire writes 1000 + 60 = 1060; a refused one leaves the stored end, such as 1030,
        // untouched.
        QTest::newRow("ends now") << "keyboard" << 1000.0 << false << true << 1060.0;
        QTest::newRow("ends in 60 s") << "keyboard" << 1060.0 << true << false << 1060.0;
        QTest::newRow("too far ahead") << "keyboard" << 1060.5 << false << true << 1060.0;
        QTest::newRow("foreign") << "keyboard" << 1030.0 << true << false << 1030.0;
        QTest::newRow("own, renewed") << "app" << 1030.0 << true << true << 1060.0;
    }
    void lease()
    {
        QFETCH(QString, owner);
        QFETCH(double, until);
        QFETCH(bool, held);
        QFETCH(bool, acquired);
        QFETCH(double, untilAfter);
        using Dictionary = PreferenceValue::Dictionary;
        auto preferences = Preferences::inMemory();
        preferences->setValue(UserDataSyncLease::key,
                              Dictionary{{QStringLiteral("phrases"),
                                          Dictionary{{QStringLiteral("owner"), owner}, {QStringLiteral("until"), until}}}});
        UserDataSyncLease lease(preferences.get(), UserDataSyncLease::Owner::app, 60, [] { return 1000.0; });
        // Read before acquire, which may replace the entry under test.
        QCOMPARE(lease.currentHolder(UserDataKind::phrases).has_value(), held);
        QCOMPARE(lease.acquire(UserDataKind::phrases), acquired);
        const auto table = preferences->dictionaryValue(UserDataSyncLease::key);
        const Dictionary &entry = *table->at(QStringLiteral("phrases")).toDictionary();
        QCOMPARE(entry.at(QStringLiteral("until")).toNumber(), std::optional(untilAfter));
        QCOMPARE(entry.at(QStringLiteral("owner")).toString(), std::optional(acquired ? QStringLiteral("app") : owner));
    }

    void releaseLeavesAnotherOwnersLease()
    {
        auto preferences = Preferences::inMemory();
        double now = 1000;
        // Two leases over the same preferences and clock play two processes; the app's term runs
        // from 1000 to 1060.
        UserDataSyncLease app(preferences.get(), UserDataSyncLease::Owner::app, 60, [&] { return now; });
        UserDataSyncLease keyboard(preferences.get(), UserDataSyncLease::Owner::keyboard, 60, [&] { return now; });
        QVERIFY(app.acquire(UserDataKind::souls));
        now = 1061; // expired: the keyboard takes it over
        QVERIFY(keyboard.acquire(UserDataKind::souls));
        // Release has to compare the owner: the app's late call must not remove the entry the
        // keyboard now holds, or another acquire could succeed while the keyboard still works.
        app.release(UserDataKind::souls);
        QCOMPARE(app.currentHolder(UserDataKind::souls), std::optional(UserDataSyncLease::Owner::keyboard));
        keyboard.release(UserDataKind::souls);
        QCOMPARE(app.currentHolder(UserDataKind::souls), std::nullopt);

        // Without preferences the lease is inert but never refuses.
        UserDataSyncLease inert(nullptr, UserDataSyncLease::Owner::app, 60, [&] { return now; });
        QVERIFY(inert.acquire(UserDataKind::souls));
        inert.release(UserDataKind::souls);
    }
};

VELOR_TEST(UserDataRevsTest)
#include "UserDataRevsTest.moc"
