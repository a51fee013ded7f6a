// The library page's model over a real context store and the loopback fake backend: what it
// shows and starts when it appears (signed in and out), the refresh superseded by a mode change,
// sign-out and sign-in, the main window's requests, the dictionary's lists, counts, editing and
// deletion, batch adds, the phrases' and knowledge items' lists, menus, moves and batch deletions,
// the retrieval switches (the last to finish decides the error line), the editors' saves, the
// file import, and the detail view's summary and re-fetch, also when it closes mid-request.

#include "LibraryPageFixture.h"

#include "app/L10n.h"
#include "context/KnowledgeFile.h"
#include "core/Async.h"
#include "sync/PhraseOutbox.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using namespace TestHelpers;

namespace {

// Keeps the order of the list, so the comparisons cover the sorting as well as the content.
QStringList terms(const QList<DictionaryTerm> &list)
{
    QStringList words;
    for (const DictionaryTerm &term : list)
        words << term.term;
    return words;
}

// Gives the lower-case form without braces, which row ids, request paths and selection keys are
// compared with. Code that compares ids from elsewhere has to lower their case first.
QString key(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }

// Starts from textItem, so the item has the id that goes with the letter: webItem("W") and
// textItem("W") would collide in one store. The text is removed so that the page's content still
// has to be fetched.
KnowledgeItem webItem(const QString &letter, const QString &address = QStringLiteral("https://example.com/page"))
{
    KnowledgeItem item = textItem(letter);
    item.kind = KnowledgeItem::Kind::url;
    item.extractedText.reset();
    item.url = address;
    return item;
}

} // namespace

// Each test gets a new fixture over one backend process. A test prepares the store and
// preferences, calls f->show() to build the page and start its first refresh, then drives the
// section models and compares the store, the outbox and the backend's request log.
class LibraryPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    // Its `page` is null until show() is called, so dictionary(), phrases() and knowledge() may be
    // used after that call and not before.
    std::unique_ptr<LibraryPageFixture> f;

    void loadKnowledge(const QList<KnowledgeItem> &items)
    {
        // Replaces the whole knowledge file and makes the store read it again; without the reload
        // the store would go on with its earlier items.
        KnowledgeFile::write(f->context.containerPath, items);
        f->store().reloadKnowledge();
    }
    // Phrases named after the letters, bodies "<letter> body", in this order.
    QList<Snippet> addPhrases(const QStringList &names)
    {
        for (const QString &name : names)
            f->store().addSnippet(name, name + QStringLiteral(" body"));
        // Returns a snapshot in the order of adding. Tests index into it after moves and
        // deletions, so phrases[0] stays the first one added.
        return f->store().snippets();
    }
    QStringList phraseNames() const
    {
        QStringList names;
        for (const Snippet &phrase : f->store().snippets())
            names << phrase.name;
        return names;
    }
    QStringList visiblePhraseNames() const
    {
        // Lists what the search leaves on the page, whereas phraseNames() lists the whole store;
        // the page must have been shown.
        QStringList names;
        for (const Snippet &phrase : f->phrases().visiblePhrases())
            names << phrase.name;
        return names;
    }
    // Loads the outbox from the preferences each time, so tests see the operations that were
    // really stored.
    QList<PhraseOp> outboxOps() const { return PhraseOutboxStore(f->context.preferences.get()).load().pendingOps(); }
    // Counts from the reset in init(), so the numbers compared in a test are its own requests.
    int summaryRequests() const { return f->requests(QStringLiteral("/me/knowledge/summarize")); }
    // Everything the store started in the background has ended.
    void settleStore()
    {
        // A task that is not valid means that the store started none, which counts as finished.
        // The last task is asked for again at each poll, so one started meanwhile is waited for
        // too. On a timeout the check leaves just this helper: the test is marked failed but runs
        // on.
        QVERIFY(QTest::qWaitFor([&] { return !f->store().lastBackgroundTask().isValid() || f->store().lastBackgroundTask().isDone(); },
                                kSettleTimeoutMs));
        processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        // The backend needs Python with a package that may not be installed. A skip here skips the
        // other tests of the class as well.
        if (!m_backend->isRunning())
            QSKIP("LIBRARY PAGE TEST SKIPPED: the fake backend did not start (python3 with aiohttp)");
    }
    void cleanupTestCase() { m_backend.reset(); }
    void init()
    {
        // The backend outlives the tests, so answers set and requests logged by the previous one
        // are cleared before the new fixture uses it.
        m_backend->reset();
        f = std::make_unique<LibraryPageFixture>(*m_backend);
    }
    void cleanup()
    {
        // The page holds plain pointers to the store and the other services, so it goes first.
        // Work already queued then runs while those still exist, and the fixture goes last.
        f->page.reset();
        processEvents();
        f.reset();
    }

    // --- appearing, refreshing, signing in and out

    void signedOutStartsNothing()
    {
        // The account is signed out before show(), since appearing is what would start a refresh.
        f->auth.set(AuthState::loggedOut());
        ContextPageModel &page = f->show();
        QCOMPARE(page.content(), ContextPageModel::Content::signedOut);
        QVERIFY(!page.runningRefresh());
        for (const QString &mode : {QStringLiteral("clipboard"), QStringLiteral("phrases"), QStringLiteral("knowledge")}) {
            page.setModeName(mode);
            QCOMPARE(page.content(), ContextPageModel::Content::signedOut);
        }
        processEvents();
        QCOMPARE(f->clipboardSyncs, 0);
        QVERIFY(!page.runningRefresh());
        // Three stages are checked: the store counted no refresh, no client was made, and the
        // backend saw no request. The events processed before this give a wrongly queued start the
        // chance to show up.
        QVERIFY(f->store().pageRefreshCounts().empty());
        QCOMPARE(f->context.clientsMade, 0);
        QVERIFY(m_backend->requests().isEmpty());
    }

    void dictionaryToClipboardSupersedesTheRefresh()
    {
        auto gate = SharedTask<void>::create();
        // The pair holds the task to wait on and the means to finish it. The dictionary's refresh
        // stays open until setValue is called, so the mode change below surely happens in the
        // middle of it.
        f->context.quotaGate = gate.first; // the dictionary's refresh waits here
        ContextPageModel &page = f->show();
        QCOMPARE(page.runningRefresh(), std::optional(ContextMode::dictionary));
        QVERIFY(f->store().isRefreshing(UserDataKind::dictionary));
        const int generation = page.refreshGeneration();
        page.setMode(ContextMode::clipboard);
        QCOMPARE(page.refreshGeneration(), generation + 1);
        // The clipboard mode asks for a sync through the service callback and has no running
        // refresh of its own, so the old one must be gone from the page although the store is
        // still busy with it.
        QVERIFY(!page.runningRefresh());
        QCOMPARE(f->clipboardSyncs, 1);
        QCOMPARE(page.content(), ContextPageModel::Content::clipboard);
        gate.second.setValue();
        // The store's own refresh is not cut off by the mode change: it ends after the gate opens,
        // and its end must neither clear nor restart anything on the page.
        QVERIFY(QTest::qWaitFor([&] { return !f->store().isRefreshing(UserDataKind::dictionary); }, kSettleTimeoutMs));
        // The superseded task's end leaves the newer state alone.
        QVERIFY(!page.runningRefresh());
        QCOMPARE(f->clipboardSyncs, 1);
        page.setMode(ContextMode::knowledge);
        // A later mode change starts a normal refresh again, which shows that the superseded one
        // left nothing blocked.
        QCOMPARE(page.runningRefresh(), std::optional(ContextMode::knowledge));
        QVERIFY(QTest::qWaitFor([&] { return !page.runningRefresh(); }, kSettleTimeoutMs));
    }

    void signingOutResetsAndSigningInRefreshesNothing()
    {
        f->storeWords({QStringLiteral("甲")});
        ContextPageModel &page = f->show();
        // The first refresh has to end before the sign-out, or its end could be mistaken for an
        // effect of signing in.
        QVERIFY(QTest::qWaitFor([&] { return !page.runningRefresh(); }, kSettleTimeoutMs));
        page.openSearch();
        page.setLibrarySearch(QStringLiteral("甲"));
        f->auth.set(AuthState::loggedOut());
        QCOMPARE(page.content(), ContextPageModel::Content::signedOut);
        QVERIFY(f->store().dictionaryEntries().isEmpty()); // the store's sync state was reset
        QVERIFY(!page.showingLibrarySearch());
        QVERIFY(page.librarySearch().isEmpty());
        // Both counters are read after the sign-out, so the comparisons below cover the sign-in
        // alone.
        const int generation = page.refreshGeneration();
        const int syncs = f->clipboardSyncs;
        f->auth.set(AuthState::loggedIn(QStringLiteral("test-token")));
        QCOMPARE(page.content(), ContextPageModel::Content::list);
        QCOMPARE(page.refreshGeneration(), generation);
        QVERIFY(!page.runningRefresh());
        QCOMPARE(f->clipboardSyncs, syncs);
        // The next mode change does.
        page.setMode(ContextMode::phrases);
        QCOMPARE(page.refreshGeneration(), generation + 1);
    }

    void loadingAndIndicator()
    {
        auto gate = SharedTask<void>::create();
        // Holds the dictionary's refresh open so that both states can be seen: with no words the
        // page shows loading, and once a word exists during the same refresh it shows the list
        // with the indicator.
        f->context.quotaGate = gate.first;
        ContextPageModel &page = f->show();
        QCOMPARE(page.content(), ContextPageModel::Content::loading);
        QVERIFY(!page.showsRefreshIndicator());
        f->store().addDictionaryTerms(QStringLiteral("甲"));
        QCOMPARE(page.content(), ContextPageModel::Content::list);
        QVERIFY(page.showsRefreshIndicator());
        gate.second.setValue();
        QVERIFY(QTest::qWaitFor([&] { return !page.showsRefreshIndicator(); }, kSettleTimeoutMs));
        page.setMode(ContextMode::clipboard);
        // The clipboard's sync is not a refresh that the page tracks, so the indicator stays off.
        QVERIFY(!page.showsRefreshIndicator());
    }

    void addAndKnowledgeRequests_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("beforeAppearing");
        QTest::newRow("signed in, pending when the page appears") << true << true;
        QTest::newRow("signed in, while the page is shown") << true << false;
        // The signed-out case sets the request while the page is shown in the phrases mode, so a
        // wrong switch to the dictionary would be visible.
        QTest::newRow("signed out") << false << false;
    }

    void addAndKnowledgeRequests()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, beforeAppearing);
        if (!signedIn)
            f->auth.set(AuthState::loggedOut());
        // A request made before the page exists must still be found when the page is connected to
        // the router and appears.
        if (beforeAppearing)
            f->router.setDictionaryAddRequested(true);
        ContextPageModel &page = f->show();
        if (!beforeAppearing) {
            page.setMode(ContextMode::phrases);
            f->router.setDictionaryAddRequested(true);
        }
        // The flag is cleared in the signed-out case too, so the request cannot open the editor
        // later, after a sign-in.
        QVERIFY(!f->router.dictionaryAddRequested());
        QCOMPARE(page.showingDictionaryEditor(), signedIn);
        // The condition covers both sides of the `||` before the `?`. In the signed-out row both
        // flags are false, so the page is expected to stay in the phrases mode set above.
        QCOMPARE(page.mode(), signedIn || beforeAppearing ? ContextMode::dictionary : ContextMode::phrases);

        // The editor is closed first, so the last check proves that the knowledge request does not
        // open it again.
        page.setShowingDictionaryEditor(false);
        f->router.setKnowledgeRequested(true);
        QVERIFY(!f->router.knowledgeRequested());
        QCOMPARE(page.mode() == ContextMode::knowledge, signedIn);
        QVERIFY(!page.showingDictionaryEditor());
    }

    void clipboardCap()
    {
        ContextPageModel &page = f->show();
        // Without a published record the cap is 20, and a record with 0 is treated like none, so
        // the list is not capped to nothing. A positive value such as 5 is taken as it is.
        QCOMPARE(page.clipboardItemCap(), 20);
        Entitlements record;
        record.clipboardMaxItems = 0;
        f->stats.publish(record);
        QCOMPARE(page.clipboardItemCap(), 20);
        record.clipboardMaxItems = 5;
        f->stats.publish(record);
        QCOMPARE(page.clipboardItemCap(), 5);
    }

    void searchFieldAndModeChanges()
    {
        f->storeWords({QStringLiteral("甲"), QStringLiteral("乙")});
        ContextPageModel &page = f->show();
        page.openSearch();
        QVERIFY(page.showingLibrarySearch());
        QVERIFY(page.librarySearchFocused());
        f->dictionary().toggleSelection(QStringLiteral("甲"));
        QVERIFY(f->dictionary().selecting());
        // The field keeps the text as typed, spaces included; trimmedSearch() gives the form used
        // for matching, here "乙".
        page.setLibrarySearch(QStringLiteral(" 乙 "));
        QVERIFY(!f->dictionary().selecting()); // typing ends selection mode
        QVERIFY(page.showingLibrarySearch());
        QCOMPARE(page.trimmedSearch(), QStringLiteral("乙"));
        // A change of mode closes the search and empties it, so a query for one list is not
        // applied to the next.
        page.setMode(ContextMode::clipboard);
        QVERIFY(!page.showingLibrarySearch());
        QVERIFY(page.librarySearch().isEmpty());
        page.openSearch();
        page.setLibrarySearch(QStringLiteral(" \n"));
        QCOMPARE(page.trimmedSearch(), QString()); // what the clipboard library receives
        page.closeSearch();
        QVERIFY(!page.showingLibrarySearch());
        QVERIFY(!page.librarySearchFocused());
    }

    // --- dictionary

    void dictionaryListsAndCounts_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QString>("emptyText");
        // The counts stand for all, learned and added words. Of the four stored words two are
        // marked as learned, giving 4, 2, 2. The query "velor" drops 小王, an added word, which
        // leaves 3, 2, 1.
        QTest::newRow("all, newest first") << "" << "all" << QStringList{"ＶＥＬＯＲ", "Velör", "小王", "velor"} << QList<int>{4, 2, 2} << "";
        QTest::newRow("learned") << "" << "auto" << QStringList{"Velör", "velor"} << QList<int>{4, 2, 2} << "";
        QTest::newRow("added") << "" << "manual" << QStringList{"ＶＥＬＯＲ", "小王"} << QList<int>{4, 2, 2} << "";
        QTest::newRow("case, accents and width") << "  VELOR " << "all" << QStringList{"ＶＥＬＯＲ", "Velör", "velor"} << QList<int>{3, 2, 1} << "";
        // The counts follow the query but not the chosen tab: one row is visible here while the
        // counts are those of the row above.
        QTest::newRow("counts follow the query") << "velor" << "manual" << QStringList{"ＶＥＬＯＲ"} << QList<int>{3, 2, 1} << "";
        QTest::newRow("no match") << "zzz" << "auto" << QStringList{} << QList<int>{0, 0, 0} << "没有找到匹配的词";
        QTest::newRow("spaces only") << "   " << "all" << QStringList{"ＶＥＬＯＲ", "Velör", "小王", "velor"} << QList<int>{4, 2, 2} << "";
    }

    void dictionaryListsAndCounts()
    {
        QFETCH(QString, query);
        QFETCH(QString, filter);
        QFETCH(QStringList, visible);
        QFETCH(QList<int>, counts);
        QFETCH(QString, emptyText);
        // The sources are stored before the words are loaded, because storeWords() makes the store
        // read the dictionary again. Words without an entry here count as added by the user.
        f->context.preferences->setValue(ContextStore::kDictionarySourcesKey, QByteArray(R"({"velor":"auto","Velör":"auto"})"));
        f->storeWords({QStringLiteral("velor"), QStringLiteral("小王"), QStringLiteral("Velör"), QStringLiteral("ＶＥＬＯＲ")});
        ContextPageModel &page = f->show();
        // The filter and the query belong to the page, so they are set after show().
        f->dictionary().setFilterName(filter);
        page.setLibrarySearch(query);
        QCOMPARE(terms(f->dictionary().visibleTerms()), visible);
        // The extra parentheses keep the commas in the braces from being read as further macro
        // arguments.
        QCOMPARE((QList<int>{f->dictionary().allCount(), f->dictionary().autoCount(), f->dictionary().manualCount()}), counts);
        if (!emptyText.isEmpty())
            QCOMPARE(f->dictionary().emptyListText(), L10n::format(emptyText));
    }

    void emptyTabsSayWhy()
    {
        f->storeWords({QStringLiteral("甲")});
        f->show();
        // 甲 is an added word, so the learned tab is empty while the dictionary is not. hasWords()
        // speaks of the whole dictionary, which lets the view tell an empty tab from an empty
        // dictionary.
        f->dictionary().setFilter(DictionaryFilter::autoLearned);
        QCOMPARE(f->dictionary().emptyListText(), DictionaryFilters::emptyStateText(DictionaryFilter::autoLearned));
        QVERIFY(f->dictionary().hasWords());
    }

    void batchAddTakesNewWordsOnceAndScrollsToTheLast()
    {
        f->storeWords({QStringLiteral("old")});
        ContextPageModel &page = f->show();
        page.setShowingDictionaryEditor(true);
        page.openSearch();
        // The search would hide both new words, and the editor is open, so the checks below show
        // that a successful save clears the one and closes the other.
        page.setLibrarySearch(QStringLiteral("o"));
        QSignalSpy scrolls(&f->dictionary(), &DictionarySectionModel::scrollRequested);
        page.saveDictionaryBatch(QStringLiteral("X, Y, X"));
        // The second X is dropped and the new words go to the end in the order typed.
        QCOMPARE(f->store().dictionaryEntries(), (QStringList{"old", "X", "Y"}));
        QVERIFY(!page.showingDictionaryEditor());
        QVERIFY(page.librarySearch().isEmpty());
        QCOMPARE(f->dictionary().filter(), DictionaryFilter::manual);
        // The target is the last word added. The list shows the newest first, so Y, stored last,
        // is row 0 in the signal.
        QCOMPARE(f->dictionary().scrollTarget(), std::optional(QStringLiteral("Y")));
        QVERIFY(scrolls.isEmpty()); // on the next turn of the event loop
        QVERIFY(scrolls.wait(10'000));
        QCOMPARE(scrolls.first().first().toInt(), 0); // newest first: Y's row
        QVERIFY(!f->dictionary().scrollTarget());
    }

    void batchAddOfOnlyExistingWordsKeepsTheEditor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("one word") << "甲" << L10n::format(QStringLiteral("词典中已有「{0}」"), {QStringLiteral("甲")});
        QTest::newRow("every word") << "甲\n乙" << L10n::format(QStringLiteral("这 {0} 个词都已在词典中"), {2});
        // Separators alone contain no word, so nothing is added and no message appears, but the
        // editor stays open as in the other rows.
        QTest::newRow("no word at all") << " ,, " << "";
    }

    void batchAddOfOnlyExistingWordsKeepsTheEditor()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        f->storeWords({QStringLiteral("甲"), QStringLiteral("乙")});
        ContextPageModel &page = f->show();
        page.setShowingDictionaryEditor(true);
        // The learned tab and a query are set because a successful save would change both: it
        // switches to the added words and clears the search. Here they must stay as they are.
        f->dictionary().setFilter(DictionaryFilter::autoLearned);
        page.setLibrarySearch(QStringLiteral("甲"));
        QSignalSpy scrolls(&f->dictionary(), &DictionarySectionModel::scrollRequested);
        page.saveDictionaryBatch(text);
        QVERIFY(page.showingDictionaryEditor());
        QCOMPARE(f->dictionary().filter(), DictionaryFilter::autoLearned);
        QCOMPARE(page.librarySearch(), QStringLiteral("甲"));
        QCOMPARE(page.errorMessage(), message);
        // The scroll after a save comes on a later turn, so events are processed before its
        // absence is checked.
        processEvents();
        QVERIFY(scrolls.isEmpty());
    }

    void wordEdits_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("filterAfter");
        // An edited word counts as added by the user, so the learned tab would no longer show it;
        // the page moves to the tab that does. The tab with all words shows it anyway and stays.
        QTest::newRow("learned tab moves to added") << "auto" << "manual";
        QTest::newRow("all stays all") << "all" << "all";
    }

    void wordEdits()
    {
        QFETCH(QString, filter);
        QFETCH(QString, filterAfter);
        f->context.preferences->setValue(ContextStore::kDictionarySourcesKey, QByteArray(R"({"乙":"auto"})"));
        f->storeWords({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
        ContextPageModel &page = f->show();
        f->dictionary().setFilterName(filter);
        page.setLibrarySearch(QStringLiteral("乙"));
        f->dictionary().tapRow(0);
        // With the search on, 乙 is row 0 of the list, but the edit target holds its index in the
        // store, 1. Mixing the two up would replace 甲 instead.
        QCOMPARE(page.editingDictionaryEntry(), std::optional(DictionaryEntryEdit::Target{QStringLiteral("乙"), 1}));
        QCOMPARE(page.editingDictionaryEntryForView().value(QStringLiteral("automatic")).toBool(), true);
        QSignalSpy scrolls(&f->dictionary(), &DictionarySectionModel::scrollRequested);
        // The word is already stored, so the edit is refused and the query stays for another try.
        QCOMPARE(page.saveDictionaryEdit(QStringLiteral("甲")).kind, DictionaryEntryEdit::Outcome::Kind::duplicate);
        QCOMPARE(page.librarySearch(), QStringLiteral("乙")); // a refusal changes nothing
        const DictionaryEntryEdit::Outcome outcome = page.saveDictionaryEdit(QStringLiteral(" 丁 "));
        QCOMPARE(outcome.kind, DictionaryEntryEdit::Outcome::Kind::replaced);
        // The new word is trimmed and goes to the end instead of taking the old place: 甲, 乙, 丙
        // becomes 甲, 丙, 丁.
        QCOMPARE(f->store().dictionaryEntries(), (QStringList{"甲", "丙", "丁"}));
        QVERIFY(page.librarySearch().isEmpty());
        QCOMPARE(f->dictionary().filterName(), filterAfter);
        QVERIFY(scrolls.wait(10'000));
        // The target is dropped once the scroll was asked for, so a later change of the list does
        // not scroll to it again.
        QCOMPARE(f->dictionary().scrollTarget(), std::nullopt);
        // The edited word is gone from the store meanwhile: the returned outcome says so.
        f->store().removeDictionaryEntries({QStringLiteral("丁")});
        QCOMPARE(page.saveDictionaryEdit(QStringLiteral("戊")).kind, DictionaryEntryEdit::Outcome::Kind::outOfRange);
    }

    // A scroll target hidden by the filter scrolls nowhere and is still cleared.
    void hiddenScrollTargetIsCleared()
    {
        f->storeWords({QStringLiteral("甲")});
        ContextPageModel &page = f->show();
        QSignalSpy scrolls(&f->dictionary(), &DictionarySectionModel::scrollRequested);
        f->dictionary().setFilter(DictionaryFilter::autoLearned);
        f->dictionary().scrollTo(QStringLiteral("甲"));
        QVERIFY(scrolls.wait(10'000));
        // -1 stands for a target with no visible row: 甲 is an added word and the filter shows the
        // learned ones.
        QCOMPARE(scrolls.first().first().toInt(), -1);
        QVERIFY(!f->dictionary().scrollTarget());
        Q_UNUSED(page);
    }

    void tapsAndSelection()
    {
        f->storeWords({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
        ContextPageModel &page = f->show();
        f->dictionary().tapRow(7); // beyond the list
        QVERIFY(!page.editingDictionaryEntry());
        f->dictionary().toggleSelection(QStringLiteral("乙"));
        QVERIFY(f->dictionary().selecting());
        f->dictionary().tapRow(0); // selecting: a tap toggles 丙
        // Selecting one word began selection mode, and in that mode a tap changes the selection
        // instead of opening the editor. The newest word, 丙, is row 0.
        QCOMPARE(f->dictionary().selectedKeys(), (QSet<QString>{"乙", "丙"}));
        QVERIFY(!page.editingDictionaryEntry());
        QVERIFY(!f->dictionary().allSelected());
        f->dictionary().toggleAll();
        // With 2 of 3 words selected the first call completes the selection; the next one finds
        // nothing left to add and clears it.
        QCOMPARE(f->dictionary().selectedKeys(), (QSet<QString>{"甲", "乙", "丙"}));
        f->dictionary().toggleAll(); // all selected: selection mode ends
        QVERIFY(!f->dictionary().selecting());
        QVERIFY(f->dictionary().selectedKeys().isEmpty());
        f->dictionary().toggleSelection(QStringLiteral("甲"));
        f->dictionary().toggleSelection(QStringLiteral("甲")); // the last one deselected
        QVERIFY(!f->dictionary().selecting());
        f->dictionary().requestBatchDeletion(); // nothing selected: nothing asked
        QVERIFY(!f->dictionary().showingBatchDeletion());
        // A selected word deleted elsewhere leaves the selection.
        f->dictionary().toggleSelection(QStringLiteral("甲"));
        f->dictionary().toggleSelection(QStringLiteral("乙"));
        f->store().removeDictionaryEntries({QStringLiteral("甲")});
        // The selection follows the store, so a later batch deletion cannot count or ask about a
        // word that is already gone.
        QCOMPARE(f->dictionary().selectedKeys(), QSet<QString>{"乙"});
        // The filter changing empties the selection.
        f->dictionary().setFilter(DictionaryFilter::manual);
        // Words chosen under one filter may be hidden under the next, so keeping them selected
        // could delete rows that the user no longer sees.
        QVERIFY(f->dictionary().selectedKeys().isEmpty());
        QVERIFY(!f->dictionary().selecting());
    }

    void deletionQuestion_data()
    {
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("one learned word") << false << true << L10n::format(QStringLiteral("删除这个词？"))
                                          << L10n::format(QStringLiteral("删除后会从所有设备移除，自动学到的词不会再自动学习。"));
        // The title carries the number of words pending, here 2. The message about learned words
        // is expected for 丙, which is marked as learned, and the plain one for 甲 and 乙, which are
        // not.
        QTest::newRow("a batch of added words") << true << true << L10n::format(QStringLiteral("删除选中的 {0} 个词？"), {2})
                                                << L10n::format(QStringLiteral("删除后会从服务器同步移除。"));
        QTest::newRow("cancelled") << true << false << L10n::format(QStringLiteral("删除选中的 {0} 个词？"), {2})
                                   << L10n::format(QStringLiteral("删除后会从服务器同步移除。"));
    }

    void deletionQuestion()
    {
        QFETCH(bool, batch);
        QFETCH(bool, confirm);
        QFETCH(QString, title);
        QFETCH(QString, message);
        f->context.preferences->setValue(ContextStore::kDictionarySourcesKey, QByteArray(R"({"丙":"auto"})"));
        f->storeWords({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
        f->show();
        DictionarySectionModel &dictionary = f->dictionary();
        if (batch) {
            dictionary.toggleSelection(QStringLiteral("甲"));
            dictionary.toggleSelection(QStringLiteral("乙"));
            dictionary.requestBatchDeletion();
        } else {
            // One word is selected while another row is deleted, to show that the question is
            // about 丙 alone: 甲 must survive the confirmation.
            dictionary.toggleSelection(QStringLiteral("甲"));
            dictionary.deleteRow(QStringLiteral("丙"));
        }
        QVERIFY(dictionary.showingBatchDeletion());
        QCOMPARE(dictionary.deletingBatch(), batch);
        QCOMPARE(dictionary.deletionTitle(), title);
        QCOMPARE(dictionary.deletionMessage(), message);
        if (confirm)
            dictionary.confirmBatchDeletion();
        else
            dictionary.cancelBatchDeletion();
        // Both answers empty the pending list, so a later question starts from nothing.
        QVERIFY(dictionary.pending().isEmpty());
        QVERIFY(!dictionary.showingBatchDeletion());
        if (confirm) {
            // In the single case 甲 and 乙 remain although 甲 was selected, and the deletion ends
            // selection mode there too.
            QCOMPARE(f->store().dictionaryEntries(), (batch ? QStringList{"丙"} : QStringList{"甲", "乙"}));
            QVERIFY(!dictionary.selecting());
            QVERIFY(dictionary.selectedKeys().isEmpty());
        } else {
            QCOMPARE(f->store().dictionaryEntries().size(), 3);
            // Cancelling keeps the selection of two words, so the user can change it and ask
            // again.
            QVERIFY(dictionary.selecting());
            QCOMPARE(dictionary.selectedCount(), 2);
        }
    }

    // --- phrases

    void phraseListMenusAndMoves()
    {
        // The indices below follow this first order: 0 is Alpha, 1 is Beta and 2 is Gamma,
        // wherever the moves put them.
        const QList<Snippet> phrases = addPhrases({"Alpha", "Beta", "Gamma"});
        ContextPageModel &page = f->show();
        page.setMode(ContextMode::phrases);
        QCOMPARE(visiblePhraseNames(), (QStringList{"Alpha", "Beta", "Gamma"}));
        // A body match counts; the search filters in the store's order.
        page.setLibrarySearch(QStringLiteral("ＧＡＭＭＡ BODY"));
        // The query matches the body "Gamma body", across full-width letters and case.
        QCOMPARE(visiblePhraseNames(), QStringList{"Gamma"});
        QVERIFY(f->phrases().filtering());
        QCOMPARE(f->phrases().totalCount(), 3); // the footer counts the whole list
        page.setLibrarySearch(QStringLiteral("  "));
        QVERIFY(!f->phrases().filtering());

        f->phrases().run(key(phrases[1].id), QStringLiteral("copy"));
        QCOMPARE(f->copies, QStringList{"Beta body"});
        f->phrases().run(key(phrases[2].id), QStringLiteral("top"));
        // The three moves in turn: Gamma to the top gives Gamma, Alpha, Beta; Alpha down swaps it
        // with Beta; Beta up swaps it with Gamma, ending in Beta, Gamma, Alpha.
        QCOMPARE(phraseNames(), (QStringList{"Gamma", "Alpha", "Beta"}));
        f->phrases().run(key(phrases[0].id), QStringLiteral("down"));
        QCOMPARE(phraseNames(), (QStringList{"Gamma", "Beta", "Alpha"}));
        f->phrases().run(key(phrases[1].id), QStringLiteral("up"));
        QCOMPARE(phraseNames(), (QStringList{"Beta", "Gamma", "Alpha"}));
        f->phrases().run(key(phrases[1].id), QStringLiteral("edit"));
        QCOMPARE(page.editingSnippet()->name, QStringLiteral("Beta"));
        page.setEditingSnippet(std::nullopt);

        // A drop moves on the next turn, before or after the row dropped upon.
        f->phrases().drop(key(phrases[0].id).toUpper(), key(phrases[1].id), false);
        // Directly after the call the order is still the old one. The last argument false means
        // before the target row, and the dropped key is accepted in upper case.
        QCOMPARE(phraseNames(), (QStringList{"Beta", "Gamma", "Alpha"}));
        QVERIFY(QTest::qWaitFor([&] { return phraseNames() == QStringList{"Alpha", "Beta", "Gamma"}; }, 10'000));
        const qsizetype ops = outboxOps().size();
        // Onto itself, or where it already is, or with data that is no phrase: nothing, no operation.
        f->phrases().drop(key(phrases[0].id), key(phrases[0].id), true);
        // Alpha already stands right before Beta, so the drop would change nothing and must not
        // leave an operation to be synced.
        f->phrases().drop(key(phrases[0].id), key(phrases[1].id), false);
        f->phrases().drop(QStringLiteral("not a phrase"), key(phrases[1].id), true);
        // An accepted drop takes effect on a later turn, so the unchanged list proves something
        // just after events have run.
        processEvents();
        QCOMPARE(phraseNames(), (QStringList{"Alpha", "Beta", "Gamma"}));
        QCOMPARE(outboxOps().size(), ops);

        // Row deletion is at once.
        f->phrases().run(key(phrases[1].id), QStringLiteral("delete"));
        QCOMPARE(phraseNames(), (QStringList{"Alpha", "Gamma"}));
    }

    void phraseBatchDeletionInStoreOrder()
    {
        const QList<Snippet> phrases = addPhrases({"A", "B", "C", "D"});
        ContextPageModel &page = f->show();
        page.setMode(ContextMode::phrases);
        // Adding the phrases may have left operations of its own, so the deletions are looked for
        // after this point.
        const qsizetype before = outboxOps().size();
        f->phrases().toggleSelection(key(phrases[3].id));
        f->phrases().toggleSelection(key(phrases[0].id));
        f->phrases().toggleSelection(key(phrases[2].id));
        f->phrases().requestBatchDeletion();
        QCOMPARE(f->phrases().pendingCount(), 3);
        // Deletes C behind the open question, so the confirmed list names a phrase that no longer
        // exists. It must be neither an error nor a second remove operation.
        f->store().deleteSnippet(phrases[2].id); // gone meanwhile: skipped
        f->phrases().confirmBatchDeletion();
        QCOMPARE(phraseNames(), QStringList{"B"});
        QVERIFY(!f->phrases().selecting());
        QList<PhraseOp> ops = outboxOps().mid(before);
        QStringList deleted;
        for (const PhraseOp &op : ops) {
            // Ids in the outbox are lowered to match key(), so the comparison does not depend on
            // the case in which they were stored.
            if (op.kind == PhraseOp::Kind::remove)
                deleted << op.id.toLower();
        }
        // The rows were selected as D, A, C. C comes first because it was deleted directly; A and
        // D follow in the store's order, not in the order of selection.
        QCOMPARE(deleted, (QStringList{key(phrases[2].id), key(phrases[0].id), key(phrases[3].id)}));
    }

    void phraseToggleAllUnderASearch()
    {
        const QList<Snippet> phrases = addPhrases({"apple", "apricot", "berry"});
        ContextPageModel &page = f->show();
        page.setMode(ContextMode::phrases);
        f->phrases().toggleSelection(key(phrases[2].id));
        page.setLibrarySearch(QStringLiteral("ap")); // typing ends selection mode
        QVERIFY(!f->phrases().selecting());
        f->phrases().toggleSelection(key(phrases[0].id));
        f->phrases().toggleAll();
        // The search leaves apple and apricot, so selecting all adds apricot to apple and does not
        // reach berry. A second call finds both visible rows selected and ends the mode.
        QCOMPARE(f->phrases().selectedKeys(), (QSet<QString>{key(phrases[0].id), key(phrases[1].id)}));
        f->phrases().toggleAll();
        QVERIFY(!f->phrases().selecting());
    }

    void phraseEditorsSave()
    {
        ContextPageModel &page = f->show();
        page.setMode(ContextMode::phrases);
        page.setShowingSnippetCreator(true);
        page.saveNewSnippet(QStringLiteral(" 地址 "), QStringLiteral("北京市"));
        // The name is trimmed on saving, which is why the plain "地址" below clashes with it.
        QVERIFY(!page.showingSnippetCreator());
        page.setShowingSnippetCreator(true);
        page.saveNewSnippet(QStringLiteral("地址"), QStringLiteral("上海市"));
        QVERIFY(page.showingSnippetCreator()); // refused: a phrase has the name
        QCOMPARE(page.errorMessage(), L10n::format(QStringLiteral("已有同名常用语,请换一个名字")));
        page.setShowingSnippetCreator(false);
        page.setEditingSnippet(f->store().snippets().first());
        // Saving a phrase under its own name is not a clash: the check for equal names must leave
        // out the phrase being edited.
        page.saveEditedSnippet(QStringLiteral("地址"), QStringLiteral("北京市海淀区"));
        QVERIFY(!page.editingSnippet());
        QCOMPARE(f->store().snippets().first().body, QStringLiteral("北京市海淀区"));
    }

    // --- knowledge

    void knowledgeListAndCountLine()
    {
        KnowledgeItem a = textItem("A", QStringLiteral("会议纪要 Résumé"));
        // Together with the 536 of item C this makes 1536 bytes, which is 1.5 KB at 1024 bytes
        // each, as expected in the count line.
        a.extractedByteCount = 1000;
        KnowledgeItem b = webItem("B", QStringLiteral("https://docs.example/guide"));
        KnowledgeItem c = textItem("C", QStringLiteral("plain"));
        c.kind = KnowledgeItem::Kind::file;
        c.fileName = QStringLiteral("Budget.PDF");
        c.extractedByteCount = 536;
        loadKnowledge({a, b, c});
        Entitlements record;
        record.knowledgeMaxItems = 50;
        f->stats.publish(record);
        ContextPageModel &page = f->show();
        page.setMode(ContextMode::knowledge);
        QCOMPARE(f->knowledge().countText(), L10n::format(QStringLiteral("已用 {0} / {1} 条"), {3, 50}) + QStringLiteral(" · 1.5 KB"));
        const QList<std::pair<QString, QStringList>> searches{
            {QStringLiteral("resume"), {"A"}},       // the text, accents ignored
            {QStringLiteral("DOCS.example"), {"B"}}, // the link
            {QStringLiteral("ｂｕｄｇｅｔ"), {"C"}},   // the file name, in full width
            {QStringLiteral(" "), {"A", "B", "C"}},
            {QStringLiteral("nothing"), {}},
        };
        for (const auto &[query, titles] : searches) {
            page.setLibrarySearch(query);
            QStringList shown;
            for (const KnowledgeItem &item : f->knowledge().visibleItems())
                shown << item.title;
            // The message names the query and the titles shown, since a failure in the loop would
            // otherwise not tell which search it was.
            QVERIFY2(shown == titles, qPrintable(query + QStringLiteral(": ") + shown.join(QLatin1Char(','))));
        }
        // Relies on the last query of the loop, "nothing", still being set.
        QVERIFY(f->knowledge().noMatch());
        f->stats.publish(std::nullopt);
        // Without a record the limit falls back to 20. The count stays 3 although the search hides
        // the items, so it speaks of the store and not of the visible rows.
        QCOMPARE(f->knowledge().countText(), L10n::format(QStringLiteral("已用 {0} / {1} 条"), {3, 20}) + QStringLiteral(" · 1.5 KB"));
    }

    void knowledgeSelectAllUnderASearchThenDelete()
    {
        loadKnowledge({textItem("A", QStringLiteral("match")), textItem("B", QStringLiteral("other")), textItem("C", QStringLiteral("match"))});
        ContextPageModel &page = f->show();
        page.setMode(ContextMode::knowledge);
        page.setLibrarySearch(QStringLiteral("match"));
        // textItem gives the same id for the same letter, so a new "A" can stand in for the loaded
        // one when its key is needed.
        f->knowledge().toggleSelection(key(textItem("A").id));
        f->knowledge().toggleAll();
        // A and C match the search and B does not, so selecting all gives 2, and the deletion
        // below must leave B alone.
        QCOMPARE(f->knowledge().selectedCount(), 2);
        f->knowledge().requestBatchDeletion();
        f->knowledge().confirmBatchDeletion();
        QStringList left;
        for (const KnowledgeItem &item : f->store().knowledgeItems())
            left << item.title;
        QCOMPARE(left, QStringList{"B"});
        QVERIFY(!f->knowledge().selecting());
    }

    // Two switches overlapping: whichever finishes last writes the error line.
    void overlappingSwitches_data()
    {
        QTest::addColumn<bool>("failureLast");
        // Both orders are needed: with one of them a rule that keeps the first result, or one that
        // prefers failures, could pass as well.
        QTest::newRow("the failure ends last") << true;
        QTest::newRow("the success ends last") << false;
    }

    void overlappingSwitches()
    {
        QFETCH(bool, failureLast);
        loadKnowledge({textItem("A"), textItem("B")});
        const QUuid failing = textItem("A").id;
        const QUuid working = textItem("B").id;
        // "hold" keeps the answer back until release() is called with the same name, so the test
        // decides which of the two requests ends first.
        m_backend->script(QStringLiteral("PATCH"), QStringLiteral("/me/knowledge/") + textItem("A").idText(),
                          Json::Value::array({{{"hold", "a"}, {"status", 500}, {"json", {{"error", {{"message", "切换失败"}}}}}}}));
        m_backend->script(QStringLiteral("PATCH"), QStringLiteral("/me/knowledge/") + textItem("B").idText(),
                          Json::Value::array({{{"hold", "b"}, {"json", {{"item", {{"id", key(working).toStdString()}, {"enabled", false}}}}}}}));
        ContextPageModel &page = f->show();
        page.setMode(ContextMode::knowledge);
        f->knowledge().toggle(key(failing), false);
        f->knowledge().toggle(key(working), false);
        // Both requests must have reached the backend before either is released; otherwise the
        // switches might run one after the other and not overlap.
        QVERIFY(QTest::qWaitFor([&] { return f->requests(QStringLiteral("/me/knowledge/") + textItem("A").idText()) == 1
                                             && f->requests(QStringLiteral("/me/knowledge/") + textItem("B").idText()) == 1; },
                                kSettleTimeoutMs));
        QVERIFY(f->store().knowledgeTogglingIDs().contains(failing));
        // Releases one answer and waits until the store no longer lists the item as switching. The
        // events processed afterwards let the page write its error line before the caller reads
        // it.
        const auto finish = [&](const char *gate, const QUuid &id) {
            m_backend->release(QString::fromLatin1(gate));
            QVERIFY(QTest::qWaitFor([&] { return !f->store().knowledgeTogglingIDs().contains(id); }, kSettleTimeoutMs));
            processEvents();
        };
        if (failureLast) {
            finish("b", working);
            // The success of B came first and left no error; the failure of A, ending later, then
            // sets it.
            QVERIFY(!f->knowledge().toggleError());
            finish("a", failing);
            QCOMPARE(f->knowledge().toggleError(), std::optional(QStringLiteral("切换失败")));
        } else {
            finish("a", failing);
            QCOMPARE(f->knowledge().toggleError(), std::optional(QStringLiteral("切换失败")));
            finish("b", working);
            // The later success clears the line, although the failed switch was not tried again.
            QVERIFY(!f->knowledge().toggleError());
        }
        // The failed switch is back where it was.
        QCOMPARE(f->store().knowledgeStatus(failing).enabled.value_or(true), true);
        // Touching a switch clears the line at once.
        f->knowledge().toggle(key(textItem("A").id), true);
        // Read before any events run, so the line is cleared by the touch itself and not by the
        // answer.
        QVERIFY(!f->knowledge().toggleError());
        // This last switch sends a request too, which is waited for so that it does not run into
        // the teardown.
        QVERIFY(QTest::qWaitFor([&] { return f->store().knowledgeTogglingIDs().isEmpty(); }, kSettleTimeoutMs));
    }

    void knowledgeEditorsSave()
    {
        ContextPageModel &page = f->show();
        page.setMode(ContextMode::knowledge);
        page.setShowingKnowledgeURLCreator(true);
        page.saveKnowledgeURL(QStringLiteral("标题"), QStringLiteral("ftp://example.com"));
        // The refused address leaves the editor open, so the next call corrects it in the same
        // editor; there the spaces around the address do no harm.
        QVERIFY(page.showingKnowledgeURLCreator()); // the store's own check refuses it
        QVERIFY(!page.errorMessage().isEmpty());
        page.saveKnowledgeURL(QStringLiteral("标题"), QStringLiteral(" https://example.com/a "));
        QVERIFY(!page.showingKnowledgeURLCreator());
        page.setShowingKnowledgeTextCreator(true);
        page.saveKnowledgeText(QStringLiteral("笔记"), QStringLiteral("正文"));
        QVERIFY(!page.showingKnowledgeTextCreator());
        QCOMPARE(f->store().knowledgeItems().size(), 2);
        // Picks the note by its title, so the test does not depend on whether the store puts new
        // items first or last.
        const KnowledgeItem note = f->store().knowledgeItems().first().title == QStringLiteral("笔记")
                                          ? f->store().knowledgeItems().first()
                                          : f->store().knowledgeItems().last();
        f->knowledge().run(key(note.id), QStringLiteral("edit"));
        QCOMPARE(page.editingKnowledgeItemForView().value(QStringLiteral("title")).toString(), QStringLiteral("笔记"));
        // The title is trimmed on saving, so the search below looks for the name without the
        // spaces.
        page.renameEditedKnowledgeItem(QStringLiteral(" 新笔记 "));
        bool renamed = false;
        for (const KnowledgeItem &item : f->store().knowledgeItems())
            renamed = renamed || item.title == QStringLiteral("新笔记");
        QVERIFY(renamed);
        // Saving the items may have started background work in the store; it has to end before
        // cleanup() takes the fixture away.
        settleStore();
    }

    void fileChooser_data()
    {
        QTest::addColumn<int>("answer"); // 0 cancel, 1 file, 2 failure
        QTest::newRow("cancelled") << 0;
        QTest::newRow("a text file") << 1;
        QTest::newRow("failed") << 2;
    }

    void fileChooser()
    {
        QFETCH(int, answer);
        const QString path = f->context.dir.filePath(QStringLiteral("notes.txt"));
        f->context.writeFile(path, QByteArrayLiteral("第一行\nsecond line\n"));
        // The answer holds either a path or a failure. For a cancelled dialog neither is set here
        // and the chooser's default answer stands.
        if (answer == 1)
            f->chooser.answer = {path, std::nullopt};
        else if (answer == 2)
            f->chooser.answer = {std::nullopt, OpenFileChooser::Failure::notLocal};
        ContextPageModel &page = f->show();
        page.setMode(ContextMode::knowledge);
        f->knowledge().chooseFile(); // the empty view's "选择文件"
        // The flag is up as soon as the chooser was asked and before it has answered, so the view
        // can show that an import is being chosen.
        QVERIFY(page.showingKnowledgeFileImporter());
        QCOMPARE(f->chooser.requests.size(), 1);
        QCOMPARE(f->chooser.requests.first().extensions,
                 (QStringList{"pdf", "txt", "csv", "text", "md", "json", "pptx", "ppt"}));
        // The answer arrives later through the event loop; in each of the three cases it must take
        // the flag down again, or the page would seem to be choosing still.
        QVERIFY(QTest::qWaitFor([&] { return !page.showingKnowledgeFileImporter(); }, 10'000));
        if (answer == 1) {
            QVERIFY(QTest::qWaitFor([&] { return f->store().knowledgeItems().size() == 1; }, kSettleTimeoutMs));
            QCOMPARE(f->store().knowledgeItems().first().fileName, std::optional(QStringLiteral("notes.txt")));
            settleStore();
        } else {
            // Gives a wrongly started import the chance to add an item before the store is found
            // empty.
            processEvents();
            QVERIFY(f->store().knowledgeItems().isEmpty());
        }
        // A cancelled dialog is the user's choice and shows no message; the failure puts its
        // reason into the page's error text.
        QCOMPARE(page.errorMessage(), answer == 2 ? ContextPageModel::fileChooserFailureText(L10n::format(QStringLiteral("所选文件不在这台电脑上")))
                                                  : QString());
    }

    // --- the detail view

    void detailSendsNothingForAnImageOrAStoredSummary_data()
    {
        QTest::addColumn<KnowledgeItem>("item");
        QTest::addColumn<QString>("state");
        KnowledgeItem image = textItem("I");
        image.kind = KnowledgeItem::Kind::fileImage;
        image.extractedText.reset();
        image.pageCount = 3;
        KnowledgeItem summarised = textItem("S", QStringLiteral("正文"));
        summarised.summary = QStringLiteral("已有的总结");
        // An empty text gives nothing to summarise, so the item is treated like the image and no
        // request is spent on it.
        KnowledgeItem empty = textItem("E", QString());
        QTest::newRow("image") << image << "notSummarizable";
        QTest::newRow("stored summary") << summarised << "summary";
        QTest::newRow("no text") << empty << "notSummarizable";
    }

    void detailSendsNothingForAnImageOrAStoredSummary()
    {
        QFETCH(KnowledgeItem, item);
        QFETCH(QString, state);
        loadKnowledge({item});
        ContextPageModel &page = f->show();
        page.setMode(ContextMode::knowledge);
        f->knowledge().run(key(item.id), QStringLiteral("open"));
        KnowledgeDetailModel *detail = page.detail();
        QVERIFY(detail);
        // No view exists in this test, so the call that would come with its display is made by
        // hand; it is what asks for a missing summary.
        detail->appeared();
        processEvents();
        QCOMPARE(detail->summaryStateName(), state);
        // The events were processed first, so a request queued by appeared() would have had its
        // chance to start.
        QCOMPARE(summaryRequests(), 0);
        if (item.kind == KnowledgeItem::Kind::fileImage) {
            QCOMPARE(detail->textState(), KnowledgeDetailModel::TextState::image);
            QVERIFY(detail->metaLine().contains(L10n::format(QStringLiteral("{0} 页"), {3})));
        }
    }

    void failedWebItemOffersRetryWithoutARequest()
    {
        const KnowledgeItem web = webItem("W");
        loadKnowledge({web});
        // Answers the summary request with status 500, to bring the detail view to its failed
        // state.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/me/knowledge/summarize"), FakeBackend::answer(500, QByteArray()));
        ContextPageModel &page = f->show();
        page.setMode(ContextMode::knowledge);
        f->knowledge().run(key(web.id), QStringLiteral("open"));
        page.detail()->appeared();
        QCOMPARE(page.detail()->summaryState(), KnowledgeDetailModel::SummaryState::generating);
        QVERIFY(QTest::qWaitFor([&] { return page.detail()->summaryGenerationFailed(); }, kSettleTimeoutMs));
        QCOMPARE(summaryRequests(), 1);
        // The failure is kept by the store and not by the view, so it outlives closeDetail() and
        // the detail model made on the next opening can show it.
        QVERIFY(f->store().failedURLFillIds().contains(web.id));
        page.closeDetail();
        processEvents();

        // Opened again: the failure shows at once, nothing is sent.
        f->knowledge().run(key(web.id), QStringLiteral("open"));
        page.detail()->appeared();
        QVERIFY(QTest::qWaitFor([&] { return page.detail()->summaryState() == KnowledgeDetailModel::SummaryState::failed; }, 10'000));
        // Still 1 after the second opening: the recorded failure prevents a new request until the
        // user asks for one.
        QCOMPARE(summaryRequests(), 1);
        // The retry sends it again.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/me/knowledge/summarize"),
                           {{"json", {{"summary", "页面要点"}, {"extractedText", "页面正文"}}}});
        page.detail()->retrySummary();
        QVERIFY(QTest::qWaitFor([&] { return page.detail()->summaryState() == KnowledgeDetailModel::SummaryState::summary; }, kSettleTimeoutMs));
        QCOMPARE(summaryRequests(), 2);
        QCOMPARE(page.detail()->summaryText(), QStringLiteral("页面要点"));
        // For a web item the answer brings the page's text along with the summary, so one request
        // fills both parts of the view.
        QCOMPARE(page.detail()->displayedText(), QStringLiteral("页面正文"));
        // A success removes the recorded failure; otherwise the next opening would show the item
        // as failed in spite of its summary.
        QVERIFY(!f->store().failedURLFillIds().contains(web.id));
        settleStore();
    }

    // A stored summary that is blank once trimmed counts as none: it is asked for, and a failure
    // offers the retry instead of an empty card.
    void blankStoredSummaryIsAskedFor()
    {
        KnowledgeItem item = textItem("T", QStringLiteral("正文"));
        item.summary = QStringLiteral(" \n ");
        loadKnowledge({item});
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/me/knowledge/summarize"), FakeBackend::answer(500, QByteArray()));
        ContextPageModel &page = f->show();
        page.setMode(ContextMode::knowledge);
        f->knowledge().run(key(item.id), QStringLiteral("open"));
        // Checked before appeared(), so it covers how the stored value is read and not the result
        // of a request.
        QVERIFY(!page.detail()->displayedSummary());
        page.detail()->appeared();
        QVERIFY(QTest::qWaitFor([&] { return page.detail()->summaryState() == KnowledgeDetailModel::SummaryState::failed; }, kSettleTimeoutMs));
        // One request was sent, although a summary of spaces and a line break is stored; compare
        // the stored summary above, which sends none.
        QCOMPARE(summaryRequests(), 1);
    }

    // Closing the view mid-request records no failure: the store's request runs to its end and
    // keeps its result; the closed view is never touched (the sanitizer would see it).
    void closingMidRequestRecordsNoFailure()
    {
        const KnowledgeItem web = webItem("W");
        loadKnowledge({web});
        // The answer is held under the name "summary", so the view can be closed while the request
        // is surely still open.
        m_backend->script(QStringLiteral("POST"), QStringLiteral("/me/knowledge/summarize"),
                          Json::Value::array({{{"hold", "summary"}, {"json", {{"summary", "要点"}, {"extractedText", "正文"}}}}}));
        ContextPageModel &page = f->show();
        page.setMode(ContextMode::knowledge);
        f->knowledge().run(key(web.id), QStringLiteral("open"));
        // A QPointer turns null when its object is destroyed, so the test can wait for the end of
        // the model without touching freed memory.
        QPointer<KnowledgeDetailModel> detail = page.detail();
        detail->appeared();
        // The request has to be at the backend before the view closes, or the test would show a
        // request that was never sent.
        QVERIFY(QTest::qWaitFor([&] { return summaryRequests() == 1; }, kSettleTimeoutMs));
        detail->refetch(); // a second request of the closed view, also still out
        page.closeDetail();
        QVERIFY(!page.detail());
        // closeDetail() takes the model off the page at once, but the object itself goes later, so
        // the event loop has to run.
        QVERIFY(QTest::qWaitFor([&] { return detail.isNull(); }, 10'000)); // the model is gone
        m_backend->release(QStringLiteral("summary"));
        // value(0) gives a default item when the list is empty, so the poll stays valid whatever
        // the store holds. The summary arrives although the view that asked for it is gone.
        QVERIFY(QTest::qWaitFor([&] { return f->store().knowledgeItems().value(0).summary == std::optional(QStringLiteral("要点")); },
                                kSettleTimeoutMs));
        QVERIFY(!f->store().failedURLFillIds().contains(web.id));
        // The second request was started by the closed view as well and must still reach the
        // backend once.
        QVERIFY(QTest::qWaitFor([&] { return f->requests(QStringLiteral("/me/knowledge/") + web.idText() + QStringLiteral("/refetch")) == 1; },
                                kSettleTimeoutMs));
        settleStore();
    }

    void detailRefetchAndRename()
    {
        const KnowledgeItem web = webItem("W");
        loadKnowledge({web});
        ContextPageModel &page = f->show();
        page.setMode(ContextMode::knowledge);
        f->knowledge().run(key(web.id), QStringLiteral("open"));
        KnowledgeDetailModel *detail = page.detail();
        // The title is trimmed, and the model shows the new one without being opened again.
        detail->rename(QStringLiteral("  新标题 "));
        QCOMPARE(detail->title(), QStringLiteral("新标题"));
        // The pattern covers the requests sent by POST below this path, so it also answers the
        // re-fetch of this item with status 500.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/me/knowledge/*"), FakeBackend::answer(500, QByteArray()));
        detail->refetch();
        // The state changes within the call itself, before any answer, so the view can block a
        // second press at once.
        QVERIFY(detail->isRefetching());
        QVERIFY(QTest::qWaitFor([&] { return !detail->isRefetching(); }, kSettleTimeoutMs));
        QCOMPARE(detail->refetchMessage(), std::optional(L10n::format(QStringLiteral("现在使用的人比较多，请稍等几秒再试"))));
        // Replaces the failing answer. The second re-fetch must also replace the earlier message,
        // not just leave it standing.
        m_backend->respond(QStringLiteral("POST"), QStringLiteral("/me/knowledge/*"), {{"json", {{"ok", true}}}});
        detail->refetch();
        QVERIFY(QTest::qWaitFor([&] { return !detail->isRefetching(); }, kSettleTimeoutMs));
        QCOMPARE(detail->refetchMessage(), std::optional(L10n::format(QStringLiteral("已重新抓取"))));
        // The delete confirmation deletes through the page and closes the view.
        detail->confirmDeletion();
        // The page no longer has a detail model here, so the pointer `detail` must not be used
        // from this point on.
        QVERIFY(!page.detail());
        QVERIFY(f->store().knowledgeItems().isEmpty());
        settleStore();
    }
};

VELOR_TEST(LibraryPageTest)
#include "LibraryPageTest.moc"
