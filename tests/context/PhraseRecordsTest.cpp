/*
 * Checks the records behind phrase sync: ids derived from text, the plan for moving one phrase,
 * the stored form of the outbox and the spacing of on-use checks. Phrases take their ids from
 * their names through stableUUID, so an expected operation can be built with the same call, while
 * fixed vectors pin that function itself. Tests that store something use their own in-memory
 * Preferences, so no row sees what another one left.
 */
#include "sync/PhraseMove.h"
#include "sync/PhraseOutbox.h"
#include "sync/StableUUID.h"
#include "sync/UserDataUseCheck.h"

#include "platform/preferences/Preferences.h"

#include "support/TestRegistry.h"

#include <QtTest>

namespace {

Snippet phrase(const char *name)
{
    // Fixed ids so the expected operations can be written down.
    return Snippet{stableUUID(QString::fromLatin1(name)), QString::fromLatin1(name), QStringLiteral("body")};
}

// The form ids have in a reorder operation: no braces and upper case. QUuid prints lower case, so
// without toUpper() the comparison would fail on the letters.
QString idOf(const char *name)
{
    return stableUUID(QString::fromLatin1(name)).toString(QUuid::WithoutBraces).toUpper();
}

// Reduces a list to its names, so that an order can be written as letters in the table and read in
// a failure.
QStringList names(const QList<Snippet> &list)
{
    QStringList out;
    for (const Snippet &s : list)
        out << s.name;
    return out;
}

// The check takes milliseconds while the preference holds seconds: at(110.0) passes 110000, and
// 110.0 is what gets stored.
qint64 at(double secondsSince1970) { return qint64(secondsSince1970 * 1000); }

} // namespace

// The phrase outbox's stored form, moves of one phrase, derived ids and the on-use check spacing.
class PhraseRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stableUUIDVectors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("uuid");
        // Computed with a few lines of python3 from the hash definition.
        QTest::newRow("abc") << "abc" << "4B574105-19A2-5FE7-AC51-4241F784AB7B";
        QTest::newRow("empty") << "" << "25232284-E49C-52CB-A49C-F2CB25232284";
        QTest::newRow("server id") << "phrase-id:42" << "4252557B-E585-53F6-9752-6F4B700EA41B";
    }
    void stableUUIDVectors()
    {
        QFETCH(QString, text);
        QFETCH(QString, uuid);
        QCOMPARE(stableUUID(text).toString(QUuid::WithoutBraces).toUpper(), uuid);
    }

    void moves_data()
    {
        QTest::addColumn<QByteArray>("moved");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QStringList>("order"); // empty: no plan
        // The ids are the new order cut off after the moved phrase. D up gives A, B, D, C, so the
        // operation lists A, B, D; C before A lists C alone.
        QTest::addColumn<QStringList>("ids");
        using K = PhraseMove::Kind;
        QTest::newRow("B after D") << QByteArray("B") << int(K::after) << QByteArray("D") << QStringList{"A", "C", "D", "B"}
                                   << QStringList{idOf("A"), idOf("C"), idOf("D"), idOf("B")};
        QTest::newRow("D up") << QByteArray("D") << int(K::up) << QByteArray() << QStringList{"A", "B", "D", "C"}
                              << QStringList{idOf("A"), idOf("B"), idOf("D")};
        QTest::newRow("C before A") << QByteArray("C") << int(K::before) << QByteArray("A") << QStringList{"C", "A", "B", "D"}
                                    << QStringList{idOf("C")};
        QTest::newRow("A after B") << QByteArray("A") << int(K::after) << QByteArray("B") << QStringList{"B", "A", "C", "D"}
                                   << QStringList{idOf("B"), idOf("A")};
        // From here on no plan is expected: either the phrase would stay where it is, or one of
        // the ids is not in the list.
        QTest::newRow("A before B") << QByteArray("A") << int(K::before) << QByteArray("B") << QStringList{} << QStringList{};
        QTest::newRow("first up") << QByteArray("A") << int(K::up) << QByteArray() << QStringList{} << QStringList{};
        QTest::newRow("first to top") << QByteArray("A") << int(K::top) << QByteArray() << QStringList{} << QStringList{};
        QTest::newRow("last down") << QByteArray("D") << int(K::down) << QByteArray() << QStringList{} << QStringList{};
        QTest::newRow("relative to itself") << QByteArray("B") << int(K::after) << QByteArray("B") << QStringList{} << QStringList{};
        QTest::newRow("unknown target") << QByteArray("B") << int(K::before) << QByteArray("X") << QStringList{} << QStringList{};
        QTest::newRow("unknown phrase") << QByteArray("X") << int(K::top) << QByteArray() << QStringList{} << QStringList{};
    }
    void moves()
    {
        QFETCH(QByteArray, moved);
        QFETCH(int, kind);
        QFETCH(QByteArray, target);
        QFETCH(QStringList, order);
        QFETCH(QStringList, ids);
        const QList<Snippet> list{phrase("A"), phrase("B"), phrase("C"), phrase("D")};
        // Up, down and top need no target, so their rows leave it blank; the id made from that
        // matches none of the four phrases.
        const PhraseMove move{PhraseMove::Kind(kind), stableUUID(QString::fromLatin1(target))};
        const auto plan = planSnippetMove(list, stableUUID(QString::fromLatin1(moved)), move);
        // Compared before the plan is opened, so a plan that should not exist fails here as well
        // as one that is missing.
        QCOMPARE(bool(plan), !order.isEmpty());
        if (plan) {
            QCOMPARE(names(plan->first), order);
            QCOMPARE(plan->second, PhraseOp::reorder(ids));
        }
    }

    void outboxStoredForm()
    {
        auto preferences = Preferences::inMemory();
        const PhraseOutboxStore store(preferences.get());
        // With nothing stored yet, loading gives a default outbox and not an error.
        QCOMPARE(store.load(), PhraseOutbox());

        PhraseOutbox outbox;
        outbox.account = QStringLiteral("tag");
        outbox.adopted = true;
        // Sealed operations sit inside a mutation with its own id, open ones stand bare. The
        // sample has both, and a removal with and without a local name, so the round trip covers
        // each shape.
        outbox.sealed = {PhraseMutation{QStringLiteral("m1"), {PhraseOp::reorder({"A", "B"})}}};
        outbox.open = {PhraseOp::upsert("A", "n", "b"), PhraseOp::remove("B", "old"), PhraseOp::remove("C")};
        store.save(outbox);
        QCOMPARE(store.load(), outbox);
        // The bytes are parsed here without the store, because a round trip would succeed with any
        // key names as long as saving and loading agree.
        const Json::Value stored = *Json::parse(*preferences->dataValue(PhraseOutboxStore::kKey));
        // Index 2 is the removal of C, made without a name: the key is left out and not written as
        // null.
        QVERIFY(!stored["open"][2].contains("localName"));
        QCOMPARE(stored["open"][1]["op"], "delete");

        // Only "open": the defaults for the rest. An unknown op: the whole outbox reads as empty.
        preferences->setValue(PhraseOutboxStore::kKey,
                              QByteArray(R"({"open":[{"op":"upsert","id":"A","name":"n","body":"b"}]})"));
        QCOMPARE(store.load().open.size(), 1);
        QCOMPARE(store.load().account, std::nullopt);
        preferences->setValue(PhraseOutboxStore::kKey, QByteArray(R"({"open":[{"op":"rename","id":"A"}]})"));
        QCOMPARE(store.load(), PhraseOutbox());
        // Without preferences the store still loads, as an empty outbox.
        QCOMPARE(PhraseOutboxStore(nullptr).load(), PhraseOutbox());
    }

    void useCheckSpacing_data()
    {
        QTest::addColumn<QVariant>("stored"); // seconds since 1970, a text, or nothing
        QTest::addColumn<double>("now");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<double>("storedAfter");
        // Only 20 s have passed since 80, so the check is refused and the old time stays. Writing
        // 100 here would push the next check back with every use.
        QTest::newRow("20 s after") << QVariant(80.0) << 100.0 << false << 80.0;
        // 110 - 80 is exactly 30 s, which is enough. An allowed check stores the current time.
        QTest::newRow("30 s after") << QVariant(80.0) << 110.0 << true << 110.0;
        // 100 - 500 is negative and would count as too soon until the clock reached 530, so a time
        // in the future is treated as no check.
        QTest::newRow("a future check") << QVariant(500.0) << 100.0 << true << 100.0;
        QTest::newRow("not finite") << QVariant(qInf()) << 100.0 << true << 100.0;
        // Read as a number, this would be 20 s ago and refused; a text does not count as a time.
        QTest::newRow("a stored text") << QVariant(QStringLiteral("80")) << 100.0 << true << 100.0;
        QTest::newRow("never checked") << QVariant() << 100.0 << true << 100.0;
    }
    void useCheckSpacing()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, now);
        QFETCH(bool, allowed);
        QFETCH(double, storedAfter);
        const QString key = QStringLiteral("velor.mac.userDataSync.usedCheckedAt");
        auto preferences = Preferences::inMemory();
        // The value is stored with its own type, since the rows differ in just that. An invalid
        // QVariant stores nothing, which is the case of a first check.
        if (stored.typeId() == QMetaType::Double)
            preferences->setValue(key, stored.toDouble());
        else if (stored.isValid())
            preferences->setValue(key, stored.toString());
        // The call both decides and writes the time, so the stored value is read after it.
        QCOMPARE(shouldCheckUserDataOnUse(at(now), *preferences), allowed);
        QCOMPARE(preferences->doubleValue(key), std::optional(storedAfter));
    }
};

VELOR_TEST(PhraseRecordsTest)
#include "PhraseRecordsTest.moc"
