/*
 * Checks two records of unfinished work kept in preferences: the dictionary journal, a JSON list
 * of mutations applied in order to a word list, and the deletion outbox, a map from id to a token.
 * Each has a generation that shows a reader whether something changed since it last looked. The
 * tests go from a single mutation to the journal's one-pass result, then to what is stored, reread
 * and removed. They end with values that cannot be decoded and with acknowledgements that arrive
 * late.
 */
#include "context/DictionarySyncJournal.h"
#include "context/KnowledgeDeletionOutbox.h"
#include "platform/preferences/Preferences.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Upper-case digits, no braces, and anchored at both ends. Mutation ids, generations and tokens
// are all held to this form.
const QRegularExpression kUpperUuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

} // namespace

// The dictionary's pending mutations and the knowledge deletions still to push, in the preferences.
class ContextJournalsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Deletions are applied first, then each added word that is not yet there goes to the end. So
    // "a" both deleted and added in a, c leaves c and then gives c, a: the word moves to the end.
    void applyMutation_data()
    {
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("result");
        QTest::newRow("added twice") << QStringList{"b", "b"} << QStringList{} << QStringList{"a"} << QStringList{"a", "b"};
        QTest::newRow("deleted and added") << QStringList{"a"} << QStringList{"a"} << QStringList{"a", "c"} << QStringList{"c", "a"};
        QTest::newRow("every occurrence") << QStringList{} << QStringList{"x"} << QStringList{"x", "y", "x"} << QStringList{"y"};
        // Words are compared with their case, so deleting "Foo" leaves "foo".
        QTest::newRow("exact text") << QStringList{} << QStringList{"Foo"} << QStringList{"foo"} << QStringList{"foo"};
    }
    void applyMutation()
    {
        QFETCH(QStringList, added);
        QFETCH(QStringList, deleted);
        QFETCH(QStringList, words);
        QFETCH(QStringList, result);
        QCOMPARE((DictionaryMutation{"M", added, deleted}.apply(words)), result);
    }

    // The difference is by content and not by order: the same words in another order give no
    // mutation at all. Repeated new words are kept as they are in addedTerms; apply() is what
    // drops the repeat.
    void diff()
    {
        QCOMPARE(DictionaryMutation::diff({"a", "b"}, {"b", "a"}), std::nullopt);
        const std::optional<DictionaryMutation> mutation = DictionaryMutation::diff({"a", "b"}, {"b", "c", "c"});
        QVERIFY(mutation);
        QCOMPARE(mutation->addedTerms, (QStringList{"c", "c"}));
        QCOMPARE(mutation->deletedTerms, QStringList{"a"});
        QVERIFY(kUpperUuid.match(mutation->mutationId).hasMatch());
    }

    // The journal applies all its mutations in one pass; the result is that of applying them one
    // after the other.
    void applyPendingInOnePass_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QList<QStringList>>("mutations"); // pairs: added, deleted
        QTest::newRow("repeats dropped together") << QStringList{"x", "y", "x"}
                                                  << QList<QStringList>{{}, {"x"}};
        QTest::newRow("deleted, then added again") << QStringList{"a", "b"}
                                                   << QList<QStringList>{{}, {"a"}, {"a"}, {}};
        QTest::newRow("added, then deleted") << QStringList{"a"} << QList<QStringList>{{"n", "n"}, {}, {}, {"n", "a"}};
        // From a, a: the first adds only b, as a is there, giving a, a, b. The second deletes both
        // a's and finds b present, leaving b. The third adds a again: b, a.
        QTest::newRow("added where a repeat stays") << QStringList{"a", "a"} << QList<QStringList>{{"a", "b"}, {}, {"b"}, {"a"}, {"a"}, {}};
    }
    void applyPendingInOnePass()
    {
        QFETCH(QStringList, words);
        QFETCH(QList<QStringList>, mutations);
        auto preferences = Preferences::inMemory();
        DictionarySyncJournal journal(*preferences);
        QList<DictionaryMutation> pending;
        QStringList expected = words;
        // The list is read in pairs of added and deleted words, and the index also serves as the
        // mutation's id.
        for (qsizetype i = 0; i + 1 < mutations.size(); i += 2) {
            pending.append({QString::number(i), mutations[i], mutations[i + 1]});
            // The expectation comes from apply() itself, one mutation at a time, so the test ties
            // the one-pass result to it and not to a list written by hand.
            expected = pending.last().apply(expected);
        }
        journal.save(pending);
        QCOMPARE(journal.applyPending(words), expected);
    }

    void journalRoundTripAndTokens()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.json"));
        auto preferences = Preferences::openFile(path);
        preferences->setGatherDelay(std::chrono::hours(1)); // what is not written at once is not written
        DictionarySyncJournal journal(*preferences);
        // There is no generation until the first change is saved.
        QCOMPARE(journal.generation(), std::nullopt);

        // Saving writes the preferences at once: the file comes with the journal in it.
        journal.save({{"OLD", {"b"}, {}}, {"NEW", {"c"}, {"b"}}});
        // With the gather delay at an hour, the file can appear in time only if save() asked for
        // an immediate write.
        QVERIFY(TestHelpers::waitForValue([&] { return QFile::exists(path); }, true));
        const std::optional<QString> first = journal.generation();
        QVERIFY(first && kUpperUuid.match(*first).hasMatch());
        // OLD gives a, b, and NEW then deletes b and adds c. In the reverse order b would come
        // back at the end: a, c, b.
        QCOMPARE(journal.applyPending({"a"}), (QStringList{"a", "c"})); // the older one first
        // The exact bytes are checked, including the order of the keys and the empty list being
        // written out.
        QCOMPARE(*preferences->dataValue(DictionarySyncJournal::kKey),
                 QByteArray(R"([{"mutationId":"OLD","addedTerms":["b"],"deletedTerms":[]},{"mutationId":"NEW","addedTerms":["c"],"deletedTerms":["b"]}])"));
        {
            auto reread = Preferences::openFile(path);
            QCOMPARE(DictionarySyncJournal(*reread).load().size(), 2);
        }

        // Removing an id that is not there changes nothing, so the generation stays; removing a
        // known one renews it.
        journal.remove(QStringLiteral("UNKNOWN"));
        QCOMPARE(journal.generation(), first);
        journal.remove(QStringLiteral("OLD"));
        QVERIFY(journal.generation() != first);
        QCOMPARE(journal.load(), (QList<DictionaryMutation>{{"NEW", {"c"}, {"b"}}}));

        // A deletion is recorded as a mutation of its own at the end of the list, after NEW.
        journal.recordDeletion(QStringLiteral("zed"));
        QCOMPARE(journal.load().size(), 2);
        QCOMPARE(journal.load().last().deletedTerms, QStringList{"zed"});

        const std::optional<QString> beforeEmpty = journal.generation();
        // An empty journal is stored as an empty list rather than removed, and this too counts as
        // a change.
        journal.save({});
        QCOMPARE(*preferences->dataValue(DictionarySyncJournal::kKey), QByteArray("[]"));
        QVERIFY(journal.generation() != beforeEmpty);
        QVERIFY(journal.load().isEmpty());
    }

    // The journal is read whole or not at all: one entry without its deletedTerms makes the entire
    // list read as empty.
    void undecodableJournalReadsEmpty_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("asString"); // stored as a string value, not a data value
        QTest::newRow("missing deletedTerms") << QByteArray(R"([{"mutationId":"A","addedTerms":[]}])") << false;
        QTest::newRow("not JSON") << QByteArray("[{") << false;
        QTest::newRow("not an array") << QByteArray(R"({"mutationId":"A"})") << false;
        QTest::newRow("a string, not data") << QByteArray("[]") << true;
    }
    void undecodableJournalReadsEmpty()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, asString);
        auto preferences = Preferences::inMemory();
        preferences->setValue(DictionarySyncJournal::kKey, asString ? PreferenceValue(QString::fromUtf8(stored)) : PreferenceValue(stored));
        DictionarySyncJournal journal(*preferences);
        QVERIFY(journal.load().isEmpty());
        QCOMPARE(journal.applyPending({"a"}), QStringList{"a"});
        // Recording on top of an unreadable value starts a new list, so only this deletion is in
        // it afterwards.
        journal.recordDeletion(QStringLiteral("a"));
        QCOMPARE(journal.load().size(), 1);
    }

    // A push carries a snapshot; a deletion queued again meanwhile survives its acknowledgement.
    void outboxTokenRace()
    {
        auto preferences = Preferences::inMemory();
        KnowledgeDeletionOutbox outbox(*preferences);
        const QString a = QStringLiteral("0A1B2C3D-0000-4000-8000-000000000001");
        outbox.enqueue(a);
        // The snapshot holds the token of each id at this moment, which is what a later
        // acknowledgement is compared with.
        const QMap<QString, QString> snapshot = outbox.pending();
        QVERIFY(kUpperUuid.match(snapshot.value(a)).hasMatch());
        const std::optional<QString> firstGeneration = outbox.generation();
        // Queuing the same id again keeps one entry but gives it a new token, and it renews the
        // generation.
        outbox.enqueue(a);
        QVERIFY(outbox.generation() != firstGeneration);
        const QString renewed = outbox.pending().value(a);
        QVERIFY(renewed != snapshot.value(a));

        const std::optional<QString> generation = outbox.generation();
        // An entry is removed only if its token is still the acknowledged one. The snapshot
        // carries the old token, so the renewed entry stays to be pushed.
        outbox.acknowledge(snapshot);
        QCOMPARE(outbox.pending(), (QMap<QString, QString>{{a, renewed}}));
        QCOMPARE(outbox.generation(), generation);

        // With the current tokens the entry does go.
        outbox.acknowledge(outbox.pending());
        QVERIFY(outbox.pending().isEmpty());
        QVERIFY(preferences->dictionaryValue(KnowledgeDeletionOutbox::kKey)); // stored empty, not removed
        outbox.acknowledge({{QStringLiteral("GONE"), QStringLiteral("T")}});
        // Still the generation from before the acknowledgements: unlike remove() on the journal,
        // neither a matching one nor one for an unknown id renews it.
        QCOMPARE(outbox.generation(), generation);

        // Clearing removes the key itself and renews the generation, even when there is nothing
        // left to clear, as the second call shows.
        outbox.clear();
        QVERIFY(!preferences->contains(KnowledgeDeletionOutbox::kKey));
        const std::optional<QString> cleared = outbox.generation();
        QVERIFY(cleared != generation);
        outbox.clear();
        QVERIFY(outbox.generation() != cleared);
    }

    // One value that is not text makes the whole map read as empty, so the well-formed "A" is not
    // returned either. The next enqueue() then starts afresh, and only "C" is left.
    void outboxOfTheWrongShapeReadsEmpty()
    {
        auto preferences = Preferences::inMemory();
        preferences->setValue(KnowledgeDeletionOutbox::kKey,
                              PreferenceValue(PreferenceValue::Dictionary{{"A", PreferenceValue(QStringLiteral("t"))}, {"B", PreferenceValue(qint64(3))}}));
        KnowledgeDeletionOutbox outbox(*preferences);
        QVERIFY(outbox.pending().isEmpty());
        outbox.enqueue(QStringLiteral("C"));
        QCOMPARE(outbox.pending().keys(), QStringList{"C"});
        // A data value in place of a dictionary also reads as empty.
        preferences->setValue(KnowledgeDeletionOutbox::kKey, PreferenceValue(QByteArray("{}")));
        QVERIFY(outbox.pending().isEmpty());
    }
};

VELOR_TEST(ContextJournalsTest)
#include "ContextJournalsTest.moc"
