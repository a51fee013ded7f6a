/*
 * Drives a PhraseOutbox directly through its public fields, with no engine or store. Edits wait in
 * open, sealing moves a run of them into a mutation with its own id at the end of sealed, and
 * pendingOps reads sealed before open, so sending order is preserved. The tests fill both lists
 * with numbered upserts and compare what each call leaves. The last table runs applyPhraseOps,
 * which plays operations onto a plain phrase list.
 */
#include "sync/PhraseOutbox.h"

#include "support/TestRegistry.h"

#include <QRegularExpression>
#include <QtTest>

// The ops column of applyOps_data travels through QVariant as QList<PhraseOp>, so the element type
// has to be known to the meta-type system.
Q_DECLARE_METATYPE(PhraseOp)

// The outbox's operations as the phrase sync engine uses them, and operations applied to a list.
class PhraseOutboxTest : public QObject {
    Q_OBJECT

    static QList<PhraseOp> upserts(int count, int from = 0)
    {
        // Operations differ by id alone, so a range names its contents: upserts(2, 10) holds ids
        // 10 and 11, and adjoining ranges can be joined or cut for comparison.
        QList<PhraseOp> ops;
        for (int i = from; i < from + count; ++i)
            ops.append(PhraseOp::upsert(QString::number(i), QStringLiteral("n"), QStringLiteral("b")));
        return ops;
    }
    static bool isMutationId(const QString &id)
    {
        // Lower-case and without braces. Hand-written ids such as "old" or "m" fail the pattern,
        // so a match shows that the outbox generated the id.
        static const QRegularExpression lowerUuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
        return lowerUuid.match(id).hasMatch();
    }

private Q_SLOTS:
    void nextMutationSealsOneAtATime_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("sealedOps");
        // A limit of zero or less still seals one operation, so a caller with a bad limit makes
        // progress instead of getting an empty mutation.
        QTest::newRow("limit 0") << 0 << 3 << 1;
        QTest::newRow("negative limit") << -5 << 3 << 1;
        QTest::newRow("200 of 450") << 200 << 450 << 200;
        QTest::newRow("more than open") << 200 << 7 << 7;
    }
    void nextMutationSealsOneAtATime()
    {
        QFETCH(int, limit);
        QFETCH(int, open);
        QFETCH(int, sealedOps);
        PhraseOutbox outbox;
        outbox.open = upserts(open);
        const std::optional<PhraseMutation> first = outbox.nextMutation(limit);
        QVERIFY(first);
        QVERIFY(isMutationId(first->mutationId));
        QCOMPARE(first->ops, upserts(sealedOps));
        QCOMPARE(outbox.sealed, QList<PhraseMutation>{*first});
        // What stays open starts where sealing stopped: 200 of 450 leaves ids 200 to 449, and 7 of
        // 7 leaves an empty list.
        QCOMPARE(outbox.open, upserts(open - sealedOps, sealedOps));
        // Unsent: the same mutation again, nothing more sealed.
        QCOMPARE(outbox.nextMutation(limit), first);
        QCOMPARE(outbox.sealed.size(), 1);
        QCOMPARE(outbox.open.size(), open - sealedOps);
        // With nothing sealed and nothing open there is no mutation at all, rather than one
        // without operations.
        QCOMPARE(PhraseOutbox().nextMutation(200), std::nullopt);
    }

    void sealAllKeepsEarlierMutations()
    {
        PhraseOutbox outbox;
        // Id 1000 lies outside 0 to 449, so the earlier operation can be told from the new ones in
        // pendingOps.
        outbox.sealed = {PhraseMutation{QStringLiteral("old"), upserts(1, 1000)}};
        outbox.open = upserts(450);
        // 450 operations by 200 give 200, 200 and 50. The returned ids cover the mutation sealed
        // before the call too, hence four.
        const QStringList ids = outbox.sealAll(200);
        QCOMPARE(ids.size(), 4);
        QCOMPARE(ids.first(), QStringLiteral("old"));
        QVERIFY(outbox.open.isEmpty());
        QList<qsizetype> sizes;
        for (const PhraseMutation &mutation : outbox.sealed) {
            sizes.append(mutation.ops.size());
            // The size was appended just above, so sizes.size() - 1 is the index of the current
            // mutation.
            QCOMPARE(ids[sizes.size() - 1], mutation.mutationId);
        }
        QCOMPARE(sizes, (QList<qsizetype>{1, 200, 200, 50}));
        QCOMPARE(outbox.pendingOps(), upserts(1, 1000) + upserts(450));
    }

    void prependGoesAheadOfEverything()
    {
        // With nothing sealed, the front of open is already the front of the queue, so no mutation
        // is made.
        PhraseOutbox nothingSealed;
        nothingSealed.open = upserts(2, 10);
        nothingSealed.prepend(upserts(3), 200);
        QVERIFY(nothingSealed.sealed.isEmpty());
        QCOMPARE(nothingSealed.open, upserts(3) + upserts(2, 10));

        // Sealed mutations go out before open, so here the new operations must be sealed
        // themselves to get ahead of "m".
        PhraseOutbox oneSealed;
        oneSealed.sealed = {PhraseMutation{QStringLiteral("m"), upserts(1, 20)}};
        oneSealed.open = upserts(2, 10);
        oneSealed.prepend(upserts(3), 200);
        QCOMPARE(oneSealed.sealed.size(), 2);
        QCOMPARE(oneSealed.sealed[0].ops, upserts(3));
        QVERIFY(isMutationId(oneSealed.sealed[0].mutationId));
        QCOMPARE(oneSealed.sealed[1].mutationId, QStringLiteral("m"));
        QCOMPARE(oneSealed.open, upserts(2, 10));

        oneSealed.prepend(upserts(5, 30), 2); // runs of 2, 2 and 1
        QCOMPARE(oneSealed.sealed.size(), 5);
        // Ids 30 to 34 fill the first three mutations, the last holding only 34. The earlier two
        // follow, which makes five.
        QCOMPARE(oneSealed.sealed[2].ops, upserts(1, 34));
        const PhraseOutbox before = oneSealed;
        // An empty list must not seal an empty mutation at the front.
        oneSealed.prepend({}, 200);
        QCOMPARE(oneSealed, before);
    }

    void renewSplitDropChangeByIdOnly()
    {
        PhraseOutbox outbox;
        outbox.sealed = {PhraseMutation{QStringLiteral("a"), upserts(1)}, PhraseMutation{QStringLiteral("b"), upserts(3, 1)},
                         PhraseMutation{QStringLiteral("c"), upserts(1, 4)}};
        // The three operations of "b" become three mutations in the same place, between "a" and
        // "c", so the order 0 to 4 is kept.
        outbox.split(QStringLiteral("b"));
        QCOMPARE(outbox.sealed.size(), 5);
        QCOMPARE(outbox.pendingOps(), upserts(5));
        // Each part has a generated id; not even the first keeps "b".
        for (int i = 1; i <= 3; ++i)
            QVERIFY(isMutationId(outbox.sealed[i].mutationId));
        QCOMPARE(outbox.sealed[4].mutationId, QStringLiteral("c"));

        outbox.renewMutationId(QStringLiteral("c"));
        QVERIFY(isMutationId(outbox.sealed[4].mutationId));
        const PhraseOutbox before = outbox;
        // An unknown id leaves the outbox as it was in all three calls.
        outbox.renewMutationId(QStringLiteral("missing"));
        outbox.split(QStringLiteral("missing"));
        outbox.drop(QStringLiteral("missing"));
        QCOMPARE(outbox, before);

        // A second "a" brings sealed to six. drop removes both, the first and the last, leaving
        // ids 1 to 4.
        outbox.sealed.append(PhraseMutation{QStringLiteral("a"), upserts(1, 9)});
        outbox.drop(QStringLiteral("a"));
        QCOMPARE(outbox.sealed.size(), 4);
        QCOMPARE(outbox.pendingOps(), upserts(4, 1));
    }

    void bindScopesToOneAccount()
    {
        PhraseOutbox unscoped;
        unscoped.open = upserts(2);
        unscoped.adopted = true;
        // An outbox without an account takes the given one and keeps its contents. True reports
        // that something changed, false that the account was already bound.
        QVERIFY(unscoped.bind(QStringLiteral("t1")));
        QCOMPARE(unscoped.account, std::optional(QStringLiteral("t1")));
        QCOMPARE(unscoped.open, upserts(2));
        QVERIFY(unscoped.adopted);
        QVERIFY(!unscoped.localIsForeign);

        PhraseOutbox same = unscoped;
        QVERIFY(!same.bind(QStringLiteral("t1")));
        QCOMPARE(same, unscoped);

        PhraseOutbox other = unscoped;
        other.legacyToppedUp = true;
        other.sealed = {PhraseMutation{QStringLiteral("m"), upserts(1)}};
        // Tags are compared with case, so "T1" is a different account from "t1".
        QVERIFY(other.bind(QStringLiteral("T1")));
        // Comparing whole outboxes shows that operations and both progress flags are gone;
        // localIsForeign marks the local list as belonging to the previous account.
        PhraseOutbox reset;
        reset.account = QStringLiteral("T1");
        reset.localIsForeign = true;
        QCOMPARE(other, reset);
    }

    void applyOps_data()
    {
        QTest::addColumn<QList<PhraseOp>>("ops");
        QTest::addColumn<QStringList>("expected"); // id:name of each item of [A, B, C, D, B]
        QTest::newRow("upsert first of two") << QList<PhraseOp>{PhraseOp::upsert("B", "x", "y")} << QStringList{"A:a", "B:x", "C:c", "D:d", "B:b2"};
        // Deletion matches by id alone; the name given with it plays no part.
        QTest::newRow("delete removes both") << QList<PhraseOp>{PhraseOp::remove("B", "whatever")} << QStringList{"A:a", "C:c", "D:d"};
        QTest::newRow("delete of nothing") << QList<PhraseOp>{PhraseOp::remove("Z")} << QStringList{"A:a", "B:b", "C:c", "D:d", "B:b2"};
        QTest::newRow("upsert appends") << QList<PhraseOp>{PhraseOp::upsert("E", "e", "")} << QStringList{"A:a", "B:b", "C:c", "D:d", "B:b2", "E:e"};
        QTest::newRow("reorder C") << QList<PhraseOp>{PhraseOp::reorder({"C"})} << QStringList{"C:c", "A:a", "B:b", "D:d", "B:b2"};
        // "b" takes the first B, "Z" matches nothing, and "B" takes the next untaken one, b2.
        // After A, the unnamed C and D follow in their old order.
        QTest::newRow("reorder takes the first untaken") << QList<PhraseOp>{PhraseOp::reorder({"b", "Z", "B", "A"})} << QStringList{"B:b", "B:b2", "A:a", "C:c", "D:d"};
        // Ids match regardless of case, and the item keeps its stored spelling "D".
        QTest::newRow("lower-case id updates upper-case") << QList<PhraseOp>{PhraseOp::upsert("d", "x", "y")} << QStringList{"A:a", "B:b", "C:c", "D:x", "B:b2"};
        // The deletion comes first, so the upsert appends a new A at the end, which the reorder
        // then moves to the front.
        QTest::newRow("in order") << QList<PhraseOp>{PhraseOp::remove("A"), PhraseOp::upsert("A", "new", ""), PhraseOp::reorder({"A"})} << QStringList{"A:new", "B:b", "C:c", "D:d", "B:b2"};
    }
    void applyOps()
    {
        QFETCH(QList<PhraseOp>, ops);
        QFETCH(QStringList, expected);
        // B appears twice on purpose. Bodies are filled in but not compared, since got holds just
        // id and name.
        const QList<PhraseItem> items{{"A", "a", "1"}, {"B", "b", "2"}, {"C", "c", "3"}, {"D", "d", "4"}, {"B", "b2", "5"}};
        QStringList got;
        for (const PhraseItem &item : applyPhraseOps(ops, items))
            got.append(item.id + ":" + item.name);
        QCOMPARE(got, expected);
    }
};

VELOR_TEST(PhraseOutboxTest)
#include "PhraseOutboxTest.moc"
