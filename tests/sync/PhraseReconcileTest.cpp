/*
 * Checks the three steps that join a local phrase list to a server's on first contact. phraseItems
 * gives each server item an id, remapPhraseOps points pending operations at those ids, and
 * topUpPhraseOps makes upserts for local phrases the server lacks. Names tie the two sides
 * together where ids differ, and both names and ids are matched without regard to case.
 */
#include "sync/PhraseReconcile.h"
#include "sync/StableUUID.h"

#include "support/TestRegistry.h"

#include <QtTest>

// The server's list given ids, pending operations retargeted, local-only phrases topped up.
class PhraseReconcileTest : public QObject {
    Q_OBJECT

    static QString stable(const QString &text) { return stableUUID(text).toString(QUuid::WithoutBraces).toUpper(); }
    // Derived ids are expected in upper case without braces; the same text gives the same id.
    static PhraseServerList::Item server(std::optional<QString> id, QString name)
    {
        return {std::move(id), std::move(name), QStringLiteral("body")};
    }
    static QStringList idsOf(const QList<PhraseItem> &items)
    {
        QStringList ids;
        for (const PhraseItem &item : items)
            ids.append(item.id);
        return ids;
    }

private Q_SLOTS:
    void serverItemsGetIds()
    {
        // Two local names differ only in case, which shows that the first one supplies the id.
        const QList<PhraseItem> local{{"L-HELLO", "Hello", "x"}, {"L-SECOND", "hello", "y"}, {"L-OTHER", "Other", "z"}};
        struct Case {
            const char *name;
            QList<PhraseServerList::Item> server;
            QStringList ids;
        };
        // Spaces and tabs are trimmed from a server id, and a blank one counts as missing. A
        // missing id comes from a local phrase of the same name, otherwise from "phrase:" plus the
        // lower-cased name, with "#1" on a repeat. In the last case "l-hello" already uses up
        // L-HELLO, so the item named hello gets the "#1" form; L-SECOND is not tried.
        const QList<Case> cases{
            {"id with spaces", {server(" \tS1 ", "x")}, {"S1"}},
            {"id of spaces only", {server("  \t", "x")}, {stable("phrase:x")}},
            {"line breaks are kept", {server("\nS1", "x")}, {"\nS1"}},
            {"Hi and hi without ids", {server({}, "Hi"), server({}, "hi")}, {stable("phrase:hi"), stable("phrase:hi#1")}},
            {"a local name in another case", {server({}, "HELLO")}, {"L-HELLO"}},
            {"two items with one id", {server("S", "a"), server("S", "b")}, {"S", "S"}},
            {"a local id already used", {server("l-hello", "a"), server({}, "hello")}, {"l-hello", stable("phrase:hello#1")}},
        };
        for (const Case &each : cases) {
            const QList<PhraseItem> items = phraseItems(each.server, local);
            QVERIFY2(idsOf(items) == each.ids, each.name);
            // Only the id may come from the local list: "HELLO" keeps the server's spelling
            // although it takes L-HELLO.
            for (qsizetype i = 0; i < items.size(); ++i)
                QCOMPARE(items[i].name, each.server[i].name);
        }
    }

    void pendingOpsFollowServerIds()
    {
        // L1 and S1 share a name and so form an alias. L2 has no counterpart by its local name,
        // and S3 is known to both sides.
        const QList<PhraseItem> local{{"L1", "Hello", ""}, {"L2", "Mine", ""}, {"S3", "Shared", ""}};
        const QList<PhraseItem> serverItems{{"S1", "hello", ""}, {"S3", "shared", ""}, {"S4", "Renamed", ""}};
        // Order matters: the deletion of L2 and the reorder can reach S4 only because the upsert
        // before them recorded that alias.
        const QList<PhraseOp> ops{
            PhraseOp::upsert("l1", "Hello again", "b"),      // alias from the local list
            PhraseOp::upsert("L2", "renamed", "b"),          // by the operation's name: records L2 → S4
            PhraseOp::remove("L2"),                          // follows the recorded alias, no local name
            PhraseOp::remove("L9", QStringLiteral("HELLO")), // by the local name
            PhraseOp::remove("L8"),                          // no name, no alias: unchanged
            PhraseOp::upsert("s3", "Other name", "b"),       // a server id: unchanged
            PhraseOp::reorder({"L1", "L7", "L2", "s3"}),
        };
        // Just the ids change. The deletion keeps its local name, unknown ids stay in the reorder,
        // and "s3" keeps its own case.
        const QList<PhraseOp> expected{
            PhraseOp::upsert("S1", "Hello again", "b"),
            PhraseOp::upsert("S4", "renamed", "b"),
            PhraseOp::remove("S4"),
            PhraseOp::remove("S1", QStringLiteral("HELLO")),
            PhraseOp::remove("L8"),
            PhraseOp::upsert("s3", "Other name", "b"),
            PhraseOp::reorder({"S1", "L7", "S4", "s3"}),
        };
        const QList<PhraseOp> remapped = remapPhraseOps(ops, local, serverItems);
        // Checked first, since the loop indexes both lists by the expected size.
        QCOMPARE(remapped.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(remapped[i] == expected[i], qPrintable(QString::number(i)));
    }

    void topUpTakesLocalOnlyPhrases()
    {
        // A is on the server under another case, and B already has a pending upsert, so neither is
        // added. C is in neither place. D has only a pending deletion, which does not count as
        // being on its way up, so it is added as well. The result follows local order.
        const QList<PhraseItem> local{{"A", "On server", "1"}, {"B", "Pending", "2"}, {"C", "Only here", "3"}, {"D", "also here", "4"}};
        const QList<PhraseItem> serverItems{{"S", "ON SERVER", ""}};
        const QList<PhraseOp> pending{PhraseOp::upsert("b", "Pending", "2"), PhraseOp::remove("D", QStringLiteral("also here"))};
        QCOMPARE(topUpPhraseOps(local, serverItems, pending),
                 (QList<PhraseOp>{PhraseOp::upsert("C", "Only here", "3"), PhraseOp::upsert("D", "also here", "4")}));
        QVERIFY(topUpPhraseOps({}, serverItems, pending).isEmpty());
    }
};

VELOR_TEST(PhraseReconcileTest)
#include "PhraseReconcileTest.moc"
