/*
 * Drives one ContextStore through a fresh ContextStoreFixture in each test that needs it, with
 * scripted consent, token, quota wait, preferences and a container folder. A typical test puts
 * data in the preferences or the container, calls the store, then checks both the store's
 * in-memory lists and what is left in storage. Pending work sits in separate queues (dictionary
 * journal, phrase outbox, knowledge deletion outbox), and many checks count their entries to show
 * which edits were recorded. Data written behind the store's back shows up in its lists only after
 * the matching reload call, so the order of writing, reloading and checking matters.
 */
#include "ContextStoreFixture.h"

#include "core/Async.h"
#include "network/SessionKeychain.h"
#include "settings/ShortSHA256Hex.h"
#include "sync/StableUUID.h"

#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

namespace {

// A set, so the checks depend only on which keys exist and not on the order in which the
// preferences return them.
QSet<QString> keysOf(const Preferences &preferences)
{
    const QStringList keys = preferences.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

// Built from textItem, so the id is the one textItem gives for the same letter. The knowledge
// limit test relies on this when it works out an image folder from textItem("Z").idText(). The
// text is cleared because an image item here carries page paths instead.
KnowledgeItem imageItem(const QString &letter, const QStringList &pages)
{
    KnowledgeItem item = textItem(letter);
    item.kind = KnowledgeItem::Kind::fileImage;
    item.extractedText.reset();
    item.renderedPagePaths = pages;
    return item;
}

} // namespace

// The context store on its own: consent, page refresh counting, reset and sign-out wipe, the
// knowledge file, pending kinds, phrase adapters and debounce, the knowledge limit.
class ContextStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutConsentNothingIsRequested()
    {
        ContextStoreFixture f;
        f.setConsent(false);
        f.storeWords({"a"});
        // An old message is planted so that the later nullopt check proves a clearing, not just
        // that no message was ever set.
        f.store->setErrorMessage(QStringLiteral("old"));
        QCOMPARE(TestHelpers::runTask(f.store->refreshDictionaryFromServer(1, true)), false);
        QCOMPARE(TestHelpers::runTask(f.store->refreshPhrasesFromServer(1)), false);
        QCOMPARE(TestHelpers::runTask(f.store->refreshKnowledgeFromServer(1, true)), false);
        TestHelpers::runTask(f.store->refreshPage(UserDataKind::dictionary));
        // The stored word is still listed: missing consent stops the request, not the use of local
        // data.
        QCOMPARE(f.store->dictionaryEntries(), QStringList{"a"});
        QCOMPARE(f.store->errorMessage(), std::nullopt);
        // The map has no entry at all, so the page refresh ended before counting. With consent, a
        // finished refresh leaves an entry of 0 behind.
        QVERIFY(f.store->pageRefreshCounts().empty());
        // Edits are kept for later: the journal holds them, nothing is sent.
        f.store->addDictionaryTerms(QStringLiteral("b"));
        f.store->insertKnowledgeItem(textItem("K"));
        QCOMPARE(f.clientsMade, 0);
        QCOMPARE(f.store->dictionaryJournal().load().size(), 1);
        QVERIFY(QFile::exists(f.kbPath()));
    }

    void pageRefreshCounts()
    {
        ContextStoreFixture f;
        f.token.reset(); // the server refreshes answer false at once
        // A pair: the first part is the task the quota refresh waits on, the second completes it.
        // Until setValue is called, both page refreshes below stay suspended with their counts
        // raised.
        auto gate = SharedTask<void>::create();
        f.quotaGate = gate.first;
        QList<int> counts;
        // Records the count only when it differs from the last one recorded, so a signal that
        // leaves the knowledge count unchanged adds nothing to the expected sequence.
        connect(f.store.get(), &ContextStore::refreshingChanged, this, [&] {
            const auto it = f.store->pageRefreshCounts().find(UserDataKind::knowledge);
            if (it != f.store->pageRefreshCounts().end() && (counts.isEmpty() || counts.last() != it->second))
                counts << it->second;
        });
        auto first = f.store->refreshPage(UserDataKind::knowledge);
        auto second = f.store->refreshPage(UserDataKind::knowledge); // within 30 s: no second quota wait
        // True before any task has been run to its end, so refreshPage raises the count as soon as
        // it is called.
        QVERIFY(f.store->isRefreshing(UserDataKind::knowledge));
        gate.second.setValue();
        TestHelpers::runTask(std::move(first));
        TestHelpers::runTask(std::move(second));
        // The first call raises the count to 1 and the second to 2. After the gate opens each
        // refresh lowers it by one, giving 1 and then 0. A plain flag would have been cleared by
        // the first refresh to finish while the other was still running.
        QCOMPARE(counts, (QList<int>{1, 2, 1, 0}));
        QCOMPARE(f.quotaRefreshes, 1);
        QVERIFY(!f.store->isRefreshing(UserDataKind::knowledge));
    }

    // A refresh that was waiting when the state was reset must not touch the new state. After the
    // gate opens it neither puts a count back nor makes a client.
    void resetDuringTheQuotaWait()
    {
        ContextStoreFixture f;
        auto gate = SharedTask<void>::create();
        f.quotaGate = gate.first;
        auto refresh = f.store->refreshPage(UserDataKind::dictionary);
        QCOMPARE(f.store->pageRefreshCounts().at(UserDataKind::dictionary), 1);
        // The reset comes while the refresh is suspended at the gate, so the count of 1 is dropped
        // before the refresh can lower it itself.
        f.store->resetSyncState();
        QVERIFY(f.store->pageRefreshCounts().empty());
        gate.second.setValue();
        TestHelpers::runTask(std::move(refresh));
        QVERIFY(f.store->pageRefreshCounts().empty());
        QCOMPARE(f.clientsMade, 0);
        // An old generation's end leaves a new count alone; a missing count ends at 0.
        f.store->finishPageRefresh(UserDataKind::phrases, QUuid::createUuid());
        QVERIFY(f.store->pageRefreshCounts().empty());
        f.store->finishPageRefresh(UserDataKind::phrases, f.store->syncGeneration());
        // Finishing with the current generation creates the entry at 0 and does not go to -1,
        // although no phrases refresh was ever started here.
        QCOMPARE(f.store->pageRefreshCounts().at(UserDataKind::phrases), 0);
    }

    // Qt Test calls the _data function first and then runs the test of the same name once for each
    // row.
    void resetAndSignOutWipe_data()
    {
        QTest::addColumn<bool>("signOut");
        QTest::newRow("reset") << false;
        QTest::newRow("sign-out") << true;
    }
    // Both calls empty the in-memory lists, the queues and the server state. Only sign-out also
    // removes the user's own content from disk: words, their sources, snippets, the knowledge file
    // and the page images.
    void resetAndSignOutWipe()
    {
        QFETCH(bool, signOut);
        ContextStoreFixture f;
        // Without consent the edits below stay in the local queues, so the wipe has something to
        // remove.
        f.setConsent(false);
        f.store->addDictionaryTerms(QStringLiteral("a"));
        f.store->addSnippet(QStringLiteral("n"), QStringLiteral("b"));
        f.store->insertKnowledgeItem(textItem("K"));
        // The deletion is queued for an item that was never inserted, which fills this outbox
        // without touching item K.
        f.store->knowledgeDeletionOutbox().enqueue(textItem("D").idText());
        f.preferences->setValue(ContextStore::kDictionarySourcesKey, QByteArray(R"({"a":"auto"})"));
        f.preferences->setValue(ContextStore::kServerStateKey, QByteArray("{}"));
        for (const QString &flag : {ContextStore::kKnowledgeSeededKey, ContextStore::kDictionarySeededKey})
            f.preferences->setValue(flag, true);
        f.preferences->setValue(ContextStore::kKnowledgeLastSyncedKey, QByteArray("[]"));
        const QString page = QDir(f.containerPath).filePath(QStringLiteral("kb-images/X/p1.jpg"));
        f.writeFile(page, "jpg");

        signOut ? f.store->clearLocalData() : f.store->resetSyncState();

        // Taken after the wipe and before the reloads, so it shows what the wipe itself left in
        // the preferences.
        const QSet<QString> kept = keysOf(*f.preferences);
        // These three keys outlive even a sign-out.
        for (const QString &key : {ContextStore::kKnowledgeSeededKey, ContextStore::kDictionarySeededKey,
                                   ContextStore::kKnowledgeLastSyncedKey})
            QVERIFY2(kept.contains(key), qPrintable(key));
        for (const QString &key : {PhraseOutboxStore::kKey, ContextStore::kServerStateKey})
            QVERIFY2(!kept.contains(key), qPrintable(key));
        QVERIFY(f.store->dictionaryJournal().load().isEmpty());
        QVERIFY(f.store->knowledgeDeletionOutbox().pending().isEmpty());
        // Empty in both rows. After a reset this holds although the data is still on disk, because
        // only the lists in memory were dropped.
        QVERIFY(f.store->dictionaryEntries().isEmpty() && f.store->snippets().isEmpty() && f.store->knowledgeItems().isEmpty());
        QCOMPARE(kept.contains(ContextStore::kDictionaryKey), !signOut);
        QCOMPARE(kept.contains(ContextStore::kDictionarySourcesKey), !signOut);
        QCOMPARE(kept.contains(ContextStore::kSnippetsKey), !signOut);
        QCOMPARE(QFile::exists(f.kbPath()), !signOut);
        QCOMPARE(QFile::exists(page), !signOut);
        // What stayed on disk comes back with the next reload.
        f.store->reloadDictionary();
        f.store->reloadSnippets();
        f.store->reloadKnowledge();
        QCOMPARE(f.store->dictionaryEntries().size(), signOut ? 0 : 1);
        QCOMPARE(f.store->snippets().size(), signOut ? 0 : 1);
        QCOMPARE(f.store->knowledgeItems().size(), signOut ? 0 : 1);
    }

    void knowledgeFileStates_data()
    {
        QTest::addColumn<int>("setup"); // 0 no container, 1 no file, 2 unknown kind, 3 good file
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("trustworthy");
        QTest::addColumn<int>("count");
        using S = KnowledgeFile::Load::State;
        // Several rows end with 0 items, and the trust flag tells them apart. A missing file means
        // there really is no knowledge, while an unreadable one says nothing about what the user
        // has, so its empty list must not be taken as the true state.
        QTest::newRow("no container") << 0 << int(S::unreadable) << false << 0;
        QTest::newRow("missing") << 1 << int(S::missing) << true << 0;
        QTest::newRow("unknown kind") << 2 << int(S::unreadable) << false << 0;
        QTest::newRow("readable") << 3 << int(S::loaded) << true << 1;
    }
    void knowledgeFileStates()
    {
        QFETCH(int, setup);
        QFETCH(int, state);
        QFETCH(bool, trustworthy);
        QFETCH(int, count);
        ContextStoreFixture f;
        f.hasContainer = setup != 0;
        QByteArray good = KnowledgeFile::encode({textItem("A")});
        // replace changes the array in place and returns it. That does no harm to the good-file
        // case, since setup 3 belongs to another row with its own encoding.
        if (setup == 2)
            f.writeFile(f.kbPath(), good.replace("\"text\"", "\"video\""));
        if (setup == 3)
            f.writeFile(f.kbPath(), good);
        QCOMPARE(int(f.store->loadKnowledgeFile().state), state);
        f.store->reloadKnowledge();
        QCOMPARE(f.store->localStateIsTrustworthy(), trustworthy);
        QCOMPARE(f.store->hasLocalContainer(), setup != 0);
        QCOMPARE(f.store->knowledgeItems().size(), count);
        QCOMPARE(QFile::exists(f.kbPath()), setup >= 2); // an unreadable file is left in place
    }

    // The kept decodings answer only the very bytes they came from: three lists in turn, each
    // read back as written, the first again after the other two.
    void decodedListsFollowTheBytes()
    {
        ContextStoreFixture f;
        // The second list begins with the same item as the first, so a decoding kept from the
        // first would differ from it only by the missing B.
        const QList<QList<KnowledgeItem>> lists{{textItem("A")}, {textItem("A"), textItem("B")}, {textItem("C")}};
        for (const QList<KnowledgeItem> &items : lists) {
            KnowledgeFile::write(f.containerPath, items);
            QCOMPARE(KnowledgeFile::load(f.containerPath).items, items);
        }
        KnowledgeFile::write(f.containerPath, lists.first());
        QCOMPARE(KnowledgeFile::load(f.containerPath).items, lists.first());
        QVERIFY(KnowledgeFile::decode(KnowledgeFile::encode(lists[1])) == lists[1]);
        // One unknown kind makes the whole decoding fail; the caller gets no value, not a
        // shortened list.
        QVERIFY(!KnowledgeFile::decode(KnowledgeFile::encode(lists[1]).replace("\"text\"", "\"video\"")));
    }

    // An empty list is stored as no file. Loading then reports the missing state, which
    // knowledgeFileStates expects to be trusted as an empty list.
    void writingAnEmptyListRemovesTheFile()
    {
        ContextStoreFixture f;
        KnowledgeFile::write(f.containerPath, {textItem("A")});
        QVERIFY(QFile::exists(f.kbPath()));
        KnowledgeFile::write(f.containerPath, {});
        QVERIFY(!QFile::exists(f.kbPath()));
    }

    void kindsWithPendingChanges_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("none") << 0 << QStringList{};
        QTest::newRow("a sealed phrase mutation") << 1 << QStringList{"phrases"};
        QTest::newRow("an open phrase operation") << 2 << QStringList{"phrases"};
        QTest::newRow("a journal entry") << 3 << QStringList{"dictionary"};
        QTest::newRow("a knowledge deletion") << 4 << QStringList{"knowledge"};
    }
    // Fills one queue per row and expects just the kind that owns it. Sealed and open phrase
    // operations both count as phrases.
    void kindsWithPendingChanges()
    {
        QFETCH(int, change);
        QFETCH(QStringList, kinds);
        ContextStoreFixture f;
        PhraseOutbox outbox;
        if (change == 1)
            outbox.sealed = {PhraseMutation{QStringLiteral("m"), {PhraseOp::remove(QStringLiteral("X"))}}};
        if (change == 2)
            outbox.open = {PhraseOp::remove(QStringLiteral("X"))};
        // Saved in every row, so rows 0, 3 and 4 also show that a stored but empty outbox does not
        // count as a pending change.
        PhraseOutboxStore(f.preferences.get()).save(outbox);
        if (change == 3)
            f.store->dictionaryJournal().recordDeletion(QStringLiteral("w"));
        if (change == 4)
            f.store->knowledgeDeletionOutbox().enqueue(textItem("A").idText());
        QStringList names;
        for (const UserDataKind kind : f.store->kindsWithPendingChanges())
            names << UserDataKinds::rawValue(kind);
        QCOMPARE(names, kinds);
    }

    void phraseAdapters()
    {
        ContextStoreFixture f;
        const QUuid id = QUuid::createUuid();
        ContextStore::saveSnippets({Snippet{id, "n", "b"}}, *f.preferences);
        PhraseSyncAdapters adapters = f.store->phraseSyncAdapters();
        // saveSnippets wrote straight to the preferences and no reload followed, so read must pick
        // up the stored list. Ids leave the store in upper case without braces.
        QCOMPARE(adapters.read(), (QList<PhraseItem>{{id.toString(QUuid::WithoutBraces).toUpper(), "n", "b"}}));

        const QString lower = id.toString(QUuid::WithoutBraces).toLower();
        // The first id is not a UUID, the second is the known id in lower case. The first gets a
        // UUID derived from the text "phrase-id:42"; the second must map back to the existing id
        // whatever its letter case.
        adapters.write({{"42", "server", "s"}, {lower, "mine", "m"}});
        QCOMPARE(f.store->snippets().size(), 2);
        QCOMPARE(f.store->snippets()[0].id, stableUUID(QStringLiteral("phrase-id:42")));
        QCOMPARE(f.store->snippets()[1].id, id);
        // Writing the same server id again gives the same UUID, so a phrase keeps its identity
        // from one sync to the next.
        adapters.write({{"42", "server", "s"}});
        QCOMPARE(f.store->snippets()[0].id, stableUUID(QStringLiteral("phrase-id:42")));

        QCOMPARE(TestHelpers::runTask(adapters.currentAccountTag()),
                 shortSHA256Hex(SessionKeychain::accountKey(QStringLiteral("test-token"))));
        // Without a token there is no account to name, so the tag is empty rather than a hash of
        // nothing.
        f.token.reset();
        QCOMPARE(TestHelpers::runTask(adapters.currentAccountTag()), std::nullopt);

        // Writing no phrases stores an empty list and keeps the key, unlike sign-out, which
        // removes the key itself.
        adapters.write({});
        QCOMPARE(f.preferences->dataValue(ContextStore::kSnippetsKey), QByteArray("[]"));
        QVERIFY(f.store->snippets().isEmpty());
    }

    void phraseEditsRunTheEngineOnce_data()
    {
        QTest::addColumn<bool>("consent");
        QTest::addColumn<int>("runs");
        QTest::newRow("consent") << true << 1;
        QTest::newRow("no consent") << false << 0;
    }
    void phraseEditsRunTheEngineOnce()
    {
        QFETCH(bool, consent);
        QFETCH(int, runs);
        // Declared before the fixture, so the fake clock is in place when the store is made and is
        // destroyed after it.
        FakeTimeScope time;
        ContextStoreFixture f;
        f.setConsent(consent);
        QVERIFY(f.store->addSnippet(QStringLiteral("A"), QStringLiteral("1")));
        time.scheduler.advance(std::chrono::milliseconds(900));
        QVERIFY(f.store->addSnippet(QStringLiteral("B"), QStringLiteral("2")));
        time.scheduler.advance(std::chrono::milliseconds(900));
        f.store->moveSnippet(f.store->snippets()[1].id, PhraseMove::top());
        // Each edit restarts a wait of 2000 ms. The edits fall at 0, 900 and 1800 ms, so the run
        // is due at 3800 and this step stops at 3799. Had the first edit's timer kept going, it
        // would have fired at 2000, inside this step.
        time.scheduler.advance(std::chrono::milliseconds(1999));
        // The engine pointer may be null when no engine was made, which counts as zero runs.
        QCOMPARE(f.engine ? f.engine->runs : 0, 0);
        time.scheduler.advance(std::chrono::milliseconds(1));
        QVERIFY(f.store->phraseSyncTask().isDone());
        QCOMPARE(f.engine ? f.engine->runs : 0, runs);
        // Every edit queued its operation before the list was written.
        const PhraseOutbox outbox = PhraseOutboxStore(f.preferences.get()).load();
        // Two additions and one move, not merged, and present in both rows: consent decides
        // whether the engine runs, not whether the edit is queued.
        QCOMPARE(outbox.open.size(), 3);
        QCOMPARE(outbox.open[2].kind, PhraseOp::Kind::reorder);
    }

    void phraseEdits()
    {
        ContextStoreFixture f;
        f.setConsent(false);
        QVERIFY(f.store->addSnippet(QStringLiteral(" Hello "), QStringLiteral("world")));
        // A blank body is refused silently, while a name already in use is refused with a message.
        QVERIFY(!f.store->addSnippet(QStringLiteral("x"), QStringLiteral("  ")));
        QCOMPARE(f.store->errorMessage(), std::nullopt);
        // Clashes with " Hello " above, so names are compared without regard to outer spaces or
        // letter case.
        QVERIFY(!f.store->addSnippet(QStringLiteral("HELLO"), QStringLiteral("again")));
        QCOMPARE(f.store->errorMessage(), QStringLiteral("已有同名常用语，请换一个名字"));
        const QUuid id = f.store->snippets()[0].id;
        // The new name differs from the row's own name only in case. A row is not its own
        // duplicate, so the update passes.
        QVERIFY(f.store->updateSnippet(id, QStringLiteral("hello"), QStringLiteral("new body")));
        const QUuid gone = QUuid::createUuid();
        // An update for an id that is not in the list adds the phrase, which brings the size to 2.
        QVERIFY(f.store->updateSnippet(gone, QStringLiteral("other"), QStringLiteral("b")));
        QCOMPARE(f.store->snippets().size(), 2);
        f.store->deleteSnippet(QUuid::createUuid());
        f.store->deleteSnippet(id);
        const PhraseOutbox outbox = PhraseOutboxStore(f.preferences.get()).load();
        // One accepted addition, two updates and one deletion. The two refused additions and the
        // deletion of an unknown id queued nothing.
        QCOMPARE(outbox.open.size(), 4);
        // The removal carries the name the phrase had when it was deleted, "hello", not the one it
        // was first added with.
        QCOMPARE(outbox.open[3], PhraseOp::remove(id.toString(QUuid::WithoutBraces).toUpper(), QStringLiteral("hello")));
    }

    void dictionaryEdits()
    {
        ContextStoreFixture f;
        f.setConsent(false);
        f.storeWords({"b"});
        f.store->reloadDictionary();
        f.store->setErrorMessage(QStringLiteral("old"));
        // The full-width comma separates words. Of "a" and "b" only "a" is new, so the result is
        // 1, and a partly repeated input clears the old message instead of reporting "b".
        QCOMPARE(f.store->addDictionaryTerms(QStringLiteral("a，b")), 1);
        QCOMPARE(f.store->errorMessage(), std::nullopt);
        QCOMPARE(f.store->addDictionaryTerms(QStringLiteral("b")), 0);
        QCOMPARE(f.store->errorMessage(), QStringLiteral("词典中已有「b」"));
        QCOMPARE(f.store->addDictionaryTerms(QStringLiteral("a，b")), 0);
        QCOMPARE(f.store->errorMessage(), QStringLiteral("这 2 个词都已在词典中"));
        // Separators alone contain no word: the result is 0 and the message from the call before
        // stays as it was.
        QCOMPARE(f.store->addDictionaryTerms(QStringLiteral("，，")), 0);
        QCOMPARE(f.store->errorMessage(), QStringLiteral("这 2 个词都已在词典中"));
        const int saved = f.store->dictionaryJournal().load().size();
        // Removing a word that is not stored leaves the journal as it was, so no needless deletion
        // is queued.
        f.store->removeDictionaryEntries({QStringLiteral("zzz")});
        QCOMPARE(f.store->dictionaryJournal().load().size(), saved);
        // Outer spaces are trimmed before the lookup, and the journal records the trimmed word.
        f.store->removeDictionaryTerm(QStringLiteral("  b  "));
        QCOMPARE(f.store->dictionaryEntries(), QStringList{"a"});
        QCOMPARE(f.store->dictionaryJournal().load().last().deletedTerms, QStringList{"b"});
        f.store->removeDictionaryTerm(QString(101, QLatin1Char('x')));
        // Only the removal of "b" added an entry; the 101-character term added none.
        QCOMPARE(f.store->dictionaryJournal().load().size(), saved + 1);
    }

    // An edit finds its word again after another edit moved it; an edit into a stored word is a
    // duplicate and changes nothing. Only the exact origin "auto" counts as learned.
    void dictionaryEntryEditsAndOrigins()
    {
        using Outcome = DictionaryEntryEdit::Outcome;
        ContextStoreFixture f;
        f.setConsent(false);
        f.storeWords({"x", "y", "z"});
        f.preferences->setValue(ContextStore::kDictionarySourcesKey, QByteArray(R"({"x":"AUTO","z":"auto"})"));
        f.store->reloadDictionary();
        // The target is taken while "z" is at index 2. Replacing "y" moves the new word to the
        // end, giving x, z, w, so index 2 then holds "w". The edit must go by the word and replace
        // "z", which gives x, w, q.
        const DictionaryEntryEdit::Target z{QStringLiteral("z"), 2};
        QCOMPARE(f.store->editDictionaryTerm({QStringLiteral("y"), 1}, QStringLiteral("w")).kind, Outcome::Kind::replaced);
        QCOMPARE(f.store->dictionaryEntries(), (QStringList{"x", "z", "w"}));
        QCOMPARE(f.store->editDictionaryTerm(z, QStringLiteral("q")).kind, Outcome::Kind::replaced);
        QCOMPARE(f.store->dictionaryEntries(), (QStringList{"x", "w", "q"}));
        QCOMPARE(f.store->editDictionaryTerm({QStringLiteral("x"), 0}, QStringLiteral("w")),
                 Outcome::duplicate(QStringLiteral("w")));
        QCOMPARE(f.store->dictionaryEntries(), (QStringList{"x", "w", "q"}));
        // One entry for each of the two replacements; the refused duplicate left none.
        QCOMPARE(f.store->dictionaryJournal().load().size(), 2);
        // The origin of the edited "z" went with it; "x" written in capitals is manual.
        QCOMPARE(f.store->dictionarySources(), (QMap<QString, QString>{{"x", "AUTO"}}));
        QCOMPARE(f.store->dictionaryTerms().first().source, DictionaryTermSource::manual);
        // Sources changed in the preferences take effect only after the reload below. Index 1 is
        // then "w", whose origin is exactly "auto".
        f.preferences->setValue(ContextStore::kDictionarySourcesKey, QByteArray(R"({"w":"auto"})"));
        f.store->reloadDictionary();
        QCOMPARE(f.store->dictionaryTerms()[1].source, DictionaryTermSource::autoLearned);
    }

    // A page refresh of a kind the store does not keep clears the message, counts, looks at the
    // quota and starts no server refresh.
    void pageRefreshOfAnotherKind()
    {
        ContextStoreFixture f;
        f.store->setErrorMessage(QStringLiteral("old"));
        TestHelpers::runTask(f.store->refreshPage(UserDataKind::settings));
        QCOMPARE(f.store->errorMessage(), std::nullopt);
        // The count went up and came back down, leaving an entry of 0. The refresh did run, unlike
        // the one without consent, which leaves the map empty.
        QCOMPARE(f.store->pageRefreshCounts().at(UserDataKind::settings), 0);
        QCOMPARE(f.quotaRefreshes, 1);
        QCOMPARE(f.clientsMade, 0);
    }

    // The store keeps 20 items, newest first. Nineteen letters plus Z fill it, so inserting N
    // makes 21 and pushes out the last one, Z, together with its image folder.
    void knowledgeLimitDropsTheOldest()
    {
        ContextStoreFixture f;
        f.setConsent(false);
        // Page images live in a folder named after the item's id, here the same id that imageItem
        // gives Z.
        const QString folder = QDir(f.containerPath).filePath(QStringLiteral("kb-images/") + textItem("Z").idText());
        const QString page = folder + QStringLiteral("/p1.jpg");
        const QString outside = f.dir.filePath(QStringLiteral("outside.txt"));
        f.writeFile(page, "jpg");
        f.writeFile(outside, "keep me");
        QList<KnowledgeItem> items;
        for (int i = 0; i < 19; ++i)
            items << textItem(QString(QChar(u'a' + i)));
        // One page inside the item's own folder, one absolute path outside the container and one
        // relative path that climbs out with "..". Dropping Z may delete only the first.
        items << imageItem(QStringLiteral("Z"), {page, outside, QStringLiteral("../outside.txt")});
        KnowledgeFile::write(f.containerPath, items);
        f.store->reloadKnowledge();
        f.store->insertKnowledgeItem(textItem("N"));
        QCOMPARE(f.store->knowledgeItems().size(), 20);
        QCOMPARE(f.store->knowledgeItems().first().title, QStringLiteral("N"));
        // The nineteenth letter counted from "a" is "s", now last because Z is gone.
        QCOMPARE(f.store->knowledgeItems().last().title, QStringLiteral("s"));
        QVERIFY(!QFile::exists(folder));
        // Files are removed only inside the container's image folder, whatever the item lists.
        QVERIFY(QFile::exists(outside));
        // The shortened list must reach the disk as well, or the next reload would bring Z back
        // without its images.
        QCOMPARE(KnowledgeFile::load(f.containerPath).items.size(), 20);
    }

    void syncableListExcludesImagesAndBlankText()
    {
        QList<KnowledgeItem> items{imageItem("I", {}), textItem("B", QStringLiteral(" \n ")), textItem("T")};
        for (int i = 0; i < 25; ++i)
            items << textItem(QString(QChar(u'a' + i)));
        const QList<KnowledgeItem> syncable = ContextStore::syncableKnowledge(items);
        QCOMPARE(syncable.size(), 20);
        QCOMPARE(syncable.first().title, QStringLiteral("T"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file, so
// its meta-object code has to be compiled in this same unit.
VELOR_TEST(ContextStoreTest)
#include "ContextStoreTest.moc"
