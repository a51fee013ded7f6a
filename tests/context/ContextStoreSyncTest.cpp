/*
 * Runs the context store against a fake HTTP backend and compares the requests it sends, their
 * order and bodies, and what it keeps on the device afterwards. One backend serves all tests and
 * is reset before each; each test builds its own ContextStoreFixture, plants local state, sets the
 * server's answers and then runs a push or refresh to its end. Turning consent off is the usual
 * way to collect local changes without sending them. Answers marked with "hold" stay at the server
 * until released, which opens a window for edits, resets or a sign-out in the middle of a fetch.
 */
#include "ContextStoreFixture.h"
#include "sync/PhraseSyncEngine.h"

#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

namespace {

// An unreadable body becomes a JSON null, so the comparison that follows fails instead of the
// parse.
Json::Value body(const FakeBackend::Request &request) { return Json::parse(request.body).value_or(Json::Value()); }

// The marker keeps a missing or malformed list from passing as an empty one in comparisons with an
// empty QStringList.
QStringList strings(const Json::Value &value) { return Json::as<QStringList>(value).value_or(QStringList{"<not a list>"}); }

// Reuses the encoder of the knowledge file, so the fake server's items have the form the store
// writes itself. The dereference relies on that encoder producing valid JSON.
Json::Value itemsJson(const QList<KnowledgeItem> &items)
{
    return *Json::parse(KnowledgeFile::encode(items));
}

QStringList titles(const QList<KnowledgeItem> &items)
{
    QStringList out;
    for (const KnowledgeItem &item : items)
        out << item.title;
    return out;
}

// "METHOD path" of every request.
QStringList routes(const QList<FakeBackend::Request> &requests)
{
    QStringList out;
    for (const FakeBackend::Request &request : requests)
        out << request.method + QLatin1Char(' ') + request.path;
    return out;
}

// A knowledge list whose answer carries no item states, which the wire form always has.
class StatelessKnowledgeClient final : public BackendClient {
public:
    // The URL and token only satisfy the base class; the overridden fetch returns the given items
    // without a request.
    explicit StatelessKnowledgeClient(QList<KnowledgeItem> items)
        : BackendClient([] { return QUrl(QStringLiteral("http://127.0.0.1:9/")); }, [] { return QStringLiteral("token"); },
                           SharedURLSession::shared()),
          m_items(std::move(items))
    {
    }
    QCoro::Task<KnowledgeList> fetchKnowledge() override { co_return KnowledgeList{m_items, std::nullopt}; }

private:
    QList<KnowledgeItem> m_items;
};

} // namespace

// The context store against the fake backend: the exact requests of dictionary pushes and
// refreshes, and of knowledge runs.
class ContextStoreSyncTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;

    // Keeps the event loop turning until at least `count` requests have arrived, for 20 s at most.
    // Tests use it to act after a request has reached the server but before its answer is
    // released.
    bool waitForRequests(int count)
    {
        return QTest::qWaitFor([&] { return m_backend->requests().size() >= count; }, 20000);
    }
    // An invalid task counts as done, because then no background work was started that could be
    // waited for.
    static bool waitDone(const SharedTask<void> &task)
    {
        return QTest::qWaitFor([&] { return !task.isValid() || task.isDone(); }, 20000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->isRunning());
    }
    // Runs before every test function and every data row, so request indexes start from zero each
    // time.
    void init() { m_backend->reset(); }
    void cleanupTestCase() { m_backend.reset(); }

    void oneWordAddedToAnEmptyList()
    {
        ContextStoreFixture f(m_backend.get());
        QCOMPARE(f.store->addDictionaryTerms(QStringLiteral("hello")), 1);
        // Read before the event loop turns: a successful push removes the entry from the journal,
        // and the id could no longer be compared with the one sent.
        const QString id = f.store->dictionaryJournal().load().first().mutationId;
        QVERIFY(waitDone(f.store->lastBackgroundTask()));
        const auto requests = m_backend->requests();
        QCOMPARE(routes(requests), QStringList{"POST /me/dictionary/mutations"});
        const Json::Value sent = body(requests.first());
        // The new word travels only as an added term. The full list is sent empty and the base
        // list is left out.
        QCOMPARE(strings(sent["terms"]), QStringList{});
        QVERIFY(!sent.contains("baseTerms"));
        QCOMPARE(strings(sent["addedTerms"]), QStringList{"hello"});
        QCOMPARE(strings(sent["deletedTerms"]), QStringList{});
        QCOMPARE(Json::text(sent["mutationId"].get<std::string>()), id);
        QVERIFY(f.store->dictionaryJournal().load().isEmpty());
        QCOMPARE(f.storedWords(), QStringList{"hello"});
    }

    void twoSavesAreSentInOrderOnce()
    {
        ContextStoreFixture f(m_backend.get());
        f.store->addDictionaryTerms(QStringLiteral("a"));
        // The second save comes before the event loop has turned for the first push. Each save
        // keeps its own mutation: "a" and "b" go out as two requests, neither merged nor repeated.
        f.store->addDictionaryTerms(QStringLiteral("b"));
        QVERIFY(waitDone(f.store->lastBackgroundTask()));
        const auto requests = m_backend->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(strings(body(requests[0])["addedTerms"]), QStringList{"a"});
        QCOMPARE(strings(body(requests[1])["addedTerms"]), QStringList{"b"});
        QVERIFY(f.store->dictionaryJournal().load().isEmpty());
    }

    void aRejectedMutationStopsTheChain()
    {
        ContextStoreFixture f(m_backend.get());
        f.setConsent(false); // both wait in the journal
        f.store->addDictionaryTerms(QStringLiteral("a"));
        f.store->addDictionaryTerms(QStringLiteral("b"));
        QVERIFY(waitDone(f.store->lastBackgroundTask()));
        QVERIFY(m_backend->requests().isEmpty());
        f.setConsent(true);
        // Scripts a single failing answer; the later push gets the backend's normal answers.
        m_backend->script("POST", "/me/dictionary/mutations", Json::Value::array({Json::Value{{"status", 500}}}));
        QCOMPARE(TestHelpers::runTask(f.store->pushPendingDictionaryMutations()), false);
        // After the 500 for "a", the mutation for "b" must not be tried, and both stay in the
        // journal. The second push then sends "a" again followed by "b", so the total is 1 + 2 = 3
        // requests.
        QCOMPARE(m_backend->requests().size(), 1);
        QCOMPARE(f.store->dictionaryJournal().load().size(), 2);
        QCOMPARE(TestHelpers::runTask(f.store->pushPendingDictionaryMutations()), true);
        const auto requests = m_backend->requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(strings(body(requests[1])["addedTerms"]), QStringList{"a"});
        QCOMPARE(strings(body(requests[2])["addedTerms"]), QStringList{"b"});
    }

    void aWordTheUserKeptIsNeverSentAsDeleted()
    {
        ContextStoreFixture f(m_backend.get());
        f.storeWords({"a"});
        f.store->reloadDictionary();
        // Builds the answer to a mutation: its id and the server's resulting word list.
        const auto answer = [&](const QString &id, const QStringList &terms) {
            Json::Value response{{"json", {{"mutationId", Json::utf8(id)}}}};
            Json::Value list = Json::Value::array();
            for (const QString &t : terms)
                list.push_back(Json::utf8(t));
            response["json"]["terms"] = list;
            return response;
        };
        f.setConsent(false);
        f.store->addDictionaryTerms(QStringLiteral("b"));
        // The scripted answer has to name the mutation it belongs to, so the id is taken from the
        // journal before the push.
        const QString first = f.store->dictionaryJournal().load().first().mutationId;
        // Another device added "x": the push's answer carries it.
        m_backend->script("POST", "/me/dictionary/mutations", Json::Value::array({answer(first, {"a", "b", "x"})}));
        f.setConsent(true);
        QCOMPARE(TestHelpers::runTask(f.store->pushPendingDictionaryMutations()), true);
        // The store adopts the list from the answer, including "x", which this device never added.
        QCOMPARE(f.store->dictionaryEntries(), (QStringList{"a", "b", "x"}));
        f.store->removeDictionaryEntries({QStringLiteral("a")});
        // Taken from the journal before the event loop can send it. The difference is formed
        // against the adopted list a, b, x, so only "a" appears as deleted and neither "b" nor "x"
        // is touched.
        const DictionaryMutation second = f.store->dictionaryJournal().load().first();
        QCOMPARE(second.deletedTerms, QStringList{"a"});
        QCOMPARE(second.addedTerms, QStringList{});
        QVERIFY(waitDone(f.store->lastBackgroundTask()));
        QCOMPARE(strings(body(m_backend->requests().last())["deletedTerms"]), QStringList{"a"});
    }

    void firstMergeThenReplacement()
    {
        ContextStoreFixture f(m_backend.get());
        f.storeWords({"a", "b"});
        m_backend->respond("GET", "/me/dictionary", Json::Value{{"json", {{"terms", {"b", "c"}}}}});
        m_backend->respond("GET", "/me/dictionary/detail",
                           Json::Value{{"json", {{"terms", Json::Value::array({Json::Value{{"term", "a"}, {"source", "auto"}},
                                                                               Json::Value{{"term", "z"}, {"source", "auto"}},
                                                                               Json::Value{{"term", "c"}, {"source", "manual"}}})}}}});
        // The device isn't marked as seeded yet, so this run merges: local a, b and server b, c
        // give a, b, c. The union is put back together with the server's list b, c as its base,
        // and the mark is set.
        QVERIFY(TestHelpers::runTask(f.store->refreshDictionaryFromServer(std::nullopt, false)));
        auto requests = m_backend->requests();
        QCOMPARE(routes(requests).join(' '), QStringLiteral("GET /me/dictionary PUT /me/dictionary GET /me/dictionary/detail"));
        QCOMPARE(strings(body(requests[1])["terms"]), (QStringList{"a", "b", "c"}));
        QCOMPARE(strings(body(requests[1])["baseTerms"]), (QStringList{"b", "c"}));
        QCOMPARE(f.storedWords(), (QStringList{"a", "b", "c"}));
        QCOMPARE(f.preferences->boolValue(ContextStore::kDictionarySeededKey), true);
        // Origins only for stored words.
        QCOMPARE(f.store->dictionarySources(), (QMap<QString, QString>{{"a", "auto"}, {"c", "manual"}}));
        QCOMPARE(f.store->dictionaryEntries(), (QStringList{"a", "b", "c"}));

        m_backend->reset();
        m_backend->respond("GET", "/me/dictionary", Json::Value{{"json", {{"terms", {"c"}}}}});
        // Now that the device is seeded, the server's list replaces the local one: "a" and "b"
        // disappear and no PUT follows.
        QVERIFY(TestHelpers::runTask(f.store->refreshDictionaryFromServer(std::nullopt, true)));
        QCOMPARE(routes(m_backend->requests()), (QStringList{"GET /me/dictionary", "GET /me/dictionary/detail"}));
        QCOMPARE(f.storedWords(), QStringList{"c"});
    }

    void anEditDuringTheFetchGivesUp()
    {
        ContextStoreFixture f(m_backend.get());
        // Marked as seeded, so an answer that was applied would replace the list and lose the
        // edit; the test could then see it.
        f.preferences->setValue(ContextStore::kDictionarySeededKey, true);
        f.storeWords({"a"});
        f.store->reloadDictionary();
        m_backend->respond("GET", "/me/dictionary", Json::Value{{"json", {{"terms", {"server"}}}}, {"hold", "fetch"}});
        auto refresh = f.store->refreshDictionaryFromServer(std::nullopt, false);
        // The edit must fall between request and answer. Without this wait it could happen before
        // the fetch has started.
        QVERIFY(waitForRequests(1));
        f.setConsent(false); // the edit stays local, so only the refresh talks to the server
        f.store->addDictionaryTerms(QStringLiteral("mine"));
        // Consent is back before the answer is released, so the refresh gives up because of the
        // edit and not for lack of consent.
        f.setConsent(true);
        m_backend->release(QStringLiteral("fetch"));
        // The refresh reports false and discards the whole answer: neither its words nor any
        // origins are stored.
        QCOMPARE(TestHelpers::runTask(std::move(refresh)), false);
        QCOMPARE(f.storedWords(), (QStringList{"a", "mine"}));
        QVERIFY(f.store->dictionarySources().isEmpty());
    }

    // A learned-terms refresh fetches, pauses for 5 s and fetches again, so two fetches are
    // expected. A reset within the pause leaves just the first.
    void learnedRefreshPause_data()
    {
        QTest::addColumn<bool>("resetInPause");
        QTest::addColumn<int>("fetches");
        QTest::newRow("runs twice") << false << 2;
        QTest::newRow("a reset ends the pause") << true << 1;
    }
    void learnedRefreshPause()
    {
        QFETCH(bool, resetInPause);
        QFETCH(int, fetches);
        // Created before the fixture, so the store schedules its pause on the fake scheduler and
        // is destroyed before the fake time is removed.
        FakeTimeScope time;
        ContextStoreFixture f(m_backend.get());
        f.preferences->setValue(ContextStore::kDictionarySeededKey, true);
        m_backend->respond("GET", "/me/dictionary", Json::Value{{"json", {{"terms", {"learned"}}}}});
        f.store->scheduleLearnedTermsRefresh();
        // The task reaches its 5-s pause on the fake scheduler.
        QVERIFY(QTest::qWaitFor([&] { return time.scheduler.nextDelay() == std::chrono::milliseconds(5000); }, 20000));
        QCOMPARE(f.store->dictionaryEntries(), QStringList{"learned"});
        if (resetInPause)
            f.store->resetSyncState();
        // Also advanced after a reset: the pause would be over now, so a second fetch that had not
        // been cancelled would show up.
        time.scheduler.advance(std::chrono::seconds(5));
        QVERIFY(waitDone(f.store->learningRefreshTask()));
        // Counts this route alone, since a dictionary refresh can also request the detail route.
        QCOMPARE(routes(m_backend->requests()).count(QStringLiteral("GET /me/dictionary")), fetches);
    }

    void knowledgeFirstMerge()
    {
        ContextStoreFixture f(m_backend.get());
        KnowledgeItem a = textItem("A"), b = textItem("B"), c = textItem("C");
        KnowledgeItem edited = b;
        // Same id as B but another title, so the merge has to choose between two versions of one
        // item.
        edited.title = QStringLiteral("B2");
        KnowledgeItem image = textItem("I");
        image.kind = KnowledgeItem::Kind::fileImage;
        image.extractedText.reset();
        KnowledgeFile::write(f.containerPath, {a, b, image});
        m_backend->respond("GET", "/me/knowledge", Json::Value{{"json", {{"items", itemsJson({edited, c})}}}});
        QVERIFY(TestHelpers::runTask(f.store->refreshKnowledgeFromServer(std::nullopt, false)));
        const auto requests = m_backend->requests();
        QCOMPARE(routes(requests), (QStringList{"GET /me/knowledge", "PUT /me/knowledge"}));
        // The PUT carries A, B and C. The image stays on the device and isn't sent, and the title
        // "B" shows that the local version wins over the server's "B2" in the first merge.
        QCOMPARE(body(requests[1])["items"].size(), 3u);
        QCOMPARE(body(requests[1])["items"][1]["title"], "B");
        QCOMPARE(titles(f.store->knowledgeItems()), (QStringList{"A", "B", "C", "I"}));
        QCOMPARE(f.preferences->boolValue(ContextStore::kKnowledgeSeededKey), true);
        // After the merge the last-synced state must match the device, or the next run would push
        // the same items again.
        QVERIFY(!f.store->knowledgeHasLocalChanges());
    }

    // The first column selects the branches in knowledgeRuns(); the others give the run's result,
    // the requests in order and the titles left in kb.json.
    void knowledgeRuns_data()
    {
        QTest::addColumn<int>("scenario");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("routes");
        QTest::addColumn<QStringList>("kept");
        // Seeded, kb.json holds A and the image I, last synced: A.
        QTest::newRow("the server's list wins") << 0 << true << QStringList{"GET /me/knowledge"} << QStringList{"B", "I"};
        QTest::newRow("a pending deletion is pushed first")
            << 1 << true << QStringList{"PUT /me/knowledge", "GET /me/knowledge"} << QStringList{"B", "I"};
        QTest::newRow("a deletion during the fetch gives up") << 2 << false << QStringList{"GET /me/knowledge"} << QStringList{"A", "I"};
        // A file that can't be read must not be pushed as an empty list, so there is no PUT. The
        // server answers with A and B, the pending deletion holds A back, and B alone is written;
        // the image entry was in the unreadable file and is not restored.
        QTest::newRow("unreadable file with pending deletions") << 3 << true << QStringList{"GET /me/knowledge"} << QStringList{"B"};
        QTest::newRow("sign-out during the fetch") << 4 << false << QStringList{"GET /me/knowledge"} << QStringList{"A", "I"};
    }
    void knowledgeRuns()
    {
        QFETCH(int, scenario);
        QFETCH(bool, result);
        QFETCH(QStringList, routes);
        QFETCH(QStringList, kept);
        ContextStoreFixture f(m_backend.get());
        KnowledgeItem a = textItem("A"), b = textItem("B"), image = textItem("I");
        image.kind = KnowledgeItem::Kind::fileImage;
        image.extractedText.reset();
        KnowledgeFile::write(f.containerPath, {a, image});
        f.preferences->setValue(ContextStore::kKnowledgeSeededKey, true);
        // The last-synced list equals the device's text items, so without a pending deletion there
        // is nothing to push and the run starts with the GET.
        f.preferences->setValue(ContextStore::kKnowledgeLastSyncedKey, KnowledgeFile::encode({a}));
        Json::Value answer{{"json", {{"items", itemsJson({a, b})}}}};
        if (scenario == 1 || scenario == 3)
            f.store->knowledgeDeletionOutbox().enqueue(a.idText());
        if (scenario == 3)
            f.writeFile(f.kbPath(), "not json");
        // An image item is never taken from the server, nor are the files it names.
        KnowledgeItem serverImage = textItem("S");
        serverImage.kind = KnowledgeItem::Kind::fileImage;
        serverImage.extractedText.reset();
        serverImage.renderedPagePaths = QStringList{f.dir.filePath(QStringLiteral("outside.jpg"))};
        if (scenario == 0)
            answer = Json::Value{{"json", {{"items", itemsJson({b, serverImage})}}}};
        if (scenario == 1)
            answer = Json::Value{{"json", {{"items", itemsJson({b})}}}};
        // These two rows change the state while the fetch is open, so the answer has to be held.
        if (scenario == 2 || scenario == 4)
            answer["hold"] = "fetch";
        m_backend->respond("GET", "/me/knowledge", answer);
        auto run = f.store->refreshKnowledgeFromServer(std::nullopt, false);
        if (scenario == 2 || scenario == 4) {
            QVERIFY(waitForRequests(1));
            // The deletion is only queued, while the sign-out clears all local data. In both rows
            // the held answer contains B, and B must not reach kb.json when it arrives late.
            scenario == 2 ? f.store->knowledgeDeletionOutbox().enqueue(a.idText()) : f.store->clearLocalData();
            if (scenario == 4)
                KnowledgeFile::write(f.containerPath, {a, image}); // see that nothing is written afterwards
            m_backend->release(QStringLiteral("fetch"));
        }
        QCOMPARE(TestHelpers::runTask(std::move(run)), result);
        // The leading `::` is needed because the fetched column `routes` hides the function of
        // that name.
        QCOMPARE(::routes(m_backend->requests()), routes);
        QCOMPARE(titles(KnowledgeFile::load(f.containerPath).items), kept);
        if (scenario == 1) {
            QCOMPARE(strings(body(m_backend->requests()[0])["deletedIds"]), QStringList{a.idText()});
            // Once the server has accepted the deletion it leaves the outbox; otherwise it would
            // be sent again with the next run.
            QVERIFY(f.store->knowledgeDeletionOutbox().pending().isEmpty());
        }
    }

    // A run that finds the server holding what the device holds writes neither kb.json (its bytes,
    // here with a leading space, stay) nor the last-synced list.
    void anUnchangedListIsNotWrittenAgain()
    {
        ContextStoreFixture f(m_backend.get());
        const KnowledgeItem a = textItem("A");
        const QByteArray file = " " + KnowledgeFile::encode({a});
        // The space doesn't change the parsed list but does change the bytes, so any rewrite by
        // the encoder would show, even one with the same content.
        const QByteArray lastSynced = " " + KnowledgeFile::encode({a});
        f.writeFile(f.kbPath(), file);
        f.preferences->setValue(ContextStore::kKnowledgeSeededKey, true);
        f.preferences->setValue(ContextStore::kKnowledgeLastSyncedKey, lastSynced);
        m_backend->respond("GET", "/me/knowledge", Json::Value{{"json", {{"items", itemsJson({a})}}}});
        QVERIFY(TestHelpers::runTask(f.store->refreshKnowledgeFromServer(std::nullopt, false)));
        QCOMPARE(routes(m_backend->requests()), QStringList{"GET /me/knowledge"});
        QFile written(f.kbPath());
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), file);
        QCOMPARE(f.preferences->dataValue(ContextStore::kKnowledgeLastSyncedKey), lastSynced);
    }

    void toggledItemsKeepTheirState()
    {
        ContextStoreFixture f(m_backend.get());
        KnowledgeItem a = textItem("A"), b = textItem("B");
        KnowledgeFile::write(f.containerPath, {a, b});
        f.preferences->setValue(ContextStore::kKnowledgeSeededKey, true);
        f.preferences->setValue(ContextStore::kKnowledgeLastSyncedKey, KnowledgeFile::encode({a, b}));
        // The state map is keyed by the id in lower case without braces. A key in another form
        // would not match the entries the store reads and writes.
        const QString keyA = a.id.toString(QUuid::WithoutBraces).toLower(), keyB = b.id.toString(QUuid::WithoutBraces).toLower();
        KnowledgeItemStatus local;
        local.enabled = false;
        KnowledgeItemStatus::saveAll({{keyA, local}}, f.preferences.get(), ContextStore::kServerStateKey);
        // Marks both items as being toggled by the user. While that lasts, the server's state for
        // them is not taken over.
        f.store->setKnowledgeToggling(a.id, true);
        f.store->setKnowledgeToggling(b.id, true);
        Json::Value items = itemsJson({a, b});
        items[0]["enabled"] = true;
        items[1]["enabled"] = true;
        m_backend->respond("GET", "/me/knowledge", Json::Value{{"json", {{"items", items}}}});
        QVERIFY(TestHelpers::runTask(f.store->refreshKnowledgeFromServer(std::nullopt, false)));
        const auto states = KnowledgeItemStatus::loadAll(f.preferences.get(), ContextStore::kServerStateKey);
        // A keeps its local "off" although the server says "on". B had no stored state and must
        // not gain one from the server either.
        QCOMPARE(states.value(keyA).enabled, false);
        QVERIFY(!states.contains(keyB));
    }

    void serverStates_data()
    {
        QTest::addColumn<int>("answer"); // 0 the item with its state, 1 an empty list, 2 no states at all
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("the server's states replace the stored ones") << 0 << QStringList{"b"};
        QTest::newRow("an empty list empties them") << 1 << QStringList{};
        QTest::newRow("an answer without states leaves them") << 2 << QStringList{"a"};
    }
    void serverStates()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, keys);
        ContextStoreFixture f(m_backend.get());
        const KnowledgeItem a = textItem("A"), b = textItem("B");
        const auto key = [](const KnowledgeItem &item) { return item.id.toString(QUuid::WithoutBraces).toLower(); };
        f.preferences->setValue(ContextStore::kKnowledgeSeededKey, true);
        f.preferences->setValue(ContextStore::kKnowledgeLastSyncedKey, KnowledgeFile::encode({})); // nothing to push
        KnowledgeItemStatus stored;
        stored.enabled = false;
        KnowledgeItemStatus::saveAll({{key(a), stored}}, f.preferences.get(), ContextStore::kServerStateKey);
        // Rows 1 and 2 both give an empty item list. They differ only in whether the answer
        // carries states: an empty set of states clears the stored ones, a missing set leaves them
        // alone.
        const QList<KnowledgeItem> server = answer == 0 ? QList<KnowledgeItem>{b} : QList<KnowledgeItem>{};
        bool synced = false;
        if (answer == 2) {
            // The fake backend can't leave out the states, so this row bypasses it and hands the
            // store a client of its own.
            synced = TestHelpers::runTask(f.store->syncKnowledge(std::make_shared<StatelessKnowledgeClient>(server)));
        } else {
            m_backend->respond("GET", "/me/knowledge", Json::Value{{"json", {{"items", itemsJson(server)}}}});
            synced = TestHelpers::runTask(f.store->refreshKnowledgeFromServer(std::nullopt, false));
        }
        QVERIFY(synced);
        QStringList names;
        for (const QString &id : KnowledgeItemStatus::loadAll(f.preferences.get(), ContextStore::kServerStateKey).keys())
            names << (id == key(a) ? QStringLiteral("a") : id == key(b) ? QStringLiteral("b") : id);
        QCOMPARE(names, keys);
    }

    // Without consent the journal and kb.json keep the user's changes and nothing is sent; the
    // first refreshes after consent send them before anything else.
    void changesWithoutConsentGoUpWithTheFirstSyncAfterIt()
    {
        ContextStoreFixture f(m_backend.get());
        f.setConsent(false);
        f.store->addDictionaryTerms(QStringLiteral("mine"));
        // The word isn't in the local list, yet its deletion is recorded and sent later as the
        // second mutation.
        f.store->removeDictionaryTerm(QStringLiteral("theirs"));
        f.store->insertKnowledgeItem(textItem("K"));
        QVERIFY(waitDone(f.store->lastBackgroundTask()));
        QVERIFY(m_backend->requests().isEmpty());
        // Stricter than finding no requests: without consent the store doesn't even build a
        // client.
        QCOMPARE(f.clientsMade, 0);

        f.setConsent(true);
        QVERIFY(TestHelpers::runTask(f.store->refreshDictionaryFromServer(std::nullopt, false)));
        auto requests = m_backend->requests();
        // Only the order at the start matters here: both mutations go up before the list is
        // fetched, so the fetched list can't overwrite changes the server hasn't seen.
        QCOMPARE(routes(requests).mid(0, 3),
                 (QStringList{"POST /me/dictionary/mutations", "POST /me/dictionary/mutations", "GET /me/dictionary"}));
        QCOMPARE(strings(body(requests[0])["addedTerms"]), QStringList{"mine"});
        QCOMPARE(strings(body(requests[1])["deletedTerms"]), QStringList{"theirs"});
        QVERIFY(f.store->dictionaryJournal().load().isEmpty());

        m_backend->reset();
        QVERIFY(TestHelpers::runTask(f.store->refreshKnowledgeFromServer(std::nullopt, false)));
        requests = m_backend->requests();
        // No knowledge sync has succeeded yet, so this is a first merge: fetch, then put the
        // result, which holds the item inserted without consent.
        QCOMPARE(routes(requests), (QStringList{"GET /me/knowledge", "PUT /me/knowledge"}));
        QCOMPARE(body(requests[1])["items"].size(), 1u);
        QCOMPARE(body(requests[1])["items"][0]["title"], "K");
    }

    // A reset while a page refresh's server refresh runs: the counts are emptied at once and
    // stay so, and the refresh's late answer is dropped.
    void aResetDuringThePageRefreshsServerRefresh()
    {
        ContextStoreFixture f(m_backend.get());
        f.preferences->setValue(ContextStore::kDictionarySeededKey, true);
        f.storeWords({"a"});
        m_backend->respond("GET", "/me/dictionary", Json::Value{{"json", {{"terms", {"server"}}}}, {"hold", "fetch"}});
        auto page = f.store->refreshPage(UserDataKind::dictionary);
        QVERIFY(waitForRequests(1));
        // The page refresh has raised the count before its answer arrives; this is the state that
        // the reset has to clear.
        QCOMPARE(f.store->pageRefreshCounts().at(UserDataKind::dictionary), 1);
        QVERIFY(f.store->refreshingKinds().contains(UserDataKind::dictionary));
        f.store->resetSyncState();
        QVERIFY(f.store->pageRefreshCounts().empty());
        QVERIFY(!f.store->isRefreshing(UserDataKind::dictionary));
        m_backend->release(QStringLiteral("fetch"));
        TestHelpers::runTask(std::move(page));
        // The page refresh ends after the reset. Its clean-up must not lower or bring back a count
        // that is already gone.
        QVERIFY(f.store->pageRefreshCounts().empty());
        QVERIFY(f.store->refreshingKinds().empty());
        // The server's list would have replaced "a", as the device is seeded; the late answer must
        // not be stored.
        QCOMPARE(f.storedWords(), QStringList{"a"});
    }

    // Only the 403 with the code knowledge_limit puts the server's own text into the error
    // message. Another failed save leaves the message that was there.
    void knowledgeLimitMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("knowledge limit") << 403 << QByteArray(R"({"error":{"code":"knowledge_limit","message":"最多 20 条","limit":20}})")
                                         << QStringLiteral("最多 20 条");
        QTest::newRow("another failure") << 500 << QByteArray("{}") << QStringLiteral("old");
    }
    void knowledgeLimitMessage()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        ContextStoreFixture f(m_backend.get());
        m_backend->respond("PUT", "/me/knowledge", FakeBackend::answer(status, answer));
        m_backend->respond("POST", "/me/knowledge/summarize", FakeBackend::answer(500, "{}"));
        // A non-empty start value lets the second row tell an untouched message from one that was
        // cleared.
        f.store->setErrorMessage(QStringLiteral("old"));
        f.store->persistKnowledge(true);
        QVERIFY(waitDone(f.store->lastBackgroundTask()));
        QCOMPARE(f.store->errorMessage(), message);
    }

    void phraseBackendAdapters()
    {
        ContextStoreFixture f(m_backend.get());
        PhraseSyncAdapters adapters = f.store->phraseSyncAdapters();
        // The older route takes names and bodies only, so the id "ID" must be missing from the
        // request body.
        TestHelpers::runTask(adapters.putLegacy({{"ID", "n", "b"}}));
        QCOMPARE(m_backend->requests().first().path, QStringLiteral("/me/phrases"));
        QCOMPARE(body(m_backend->requests().first())["phrases"], Json::Value::array({Json::Value{{"name", "n"}, {"body", "b"}}}));
        QCOMPARE(TestHelpers::runTask(adapters.fetch()).rev, 0);
    }

    // The phrase engine on the store's adapters: mutations go out in the wire form, then the list
    // comes back; without the mutation route the whole list is put.
    void phraseEngineAgainstTheBackend()
    {
        ContextStoreFixture f(m_backend.get());
        QVERIFY(f.store->addSnippet(QStringLiteral("Address"), QStringLiteral("1 Main St")));
        QVERIFY(f.store->addSnippet(QStringLiteral("Old"), QStringLiteral("gone")));
        // Both ids are read before the deletion, since the second snippet can't be looked up
        // afterwards. They are put in upper case because that is the form the mutations carry.
        const QString kept = f.store->snippets()[0].id.toString(QUuid::WithoutBraces).toUpper();
        const QString removed = f.store->snippets()[1].id.toString(QUuid::WithoutBraces).toUpper();
        f.store->deleteSnippet(f.store->snippets()[1].id);
        const Json::Value server{{"phrases", Json::Value::array({Json::Value{{"id", kept.toStdString()}, {"name", "Address"}, {"body", "1 Main St"}}})},
                                 {"rev", 1}};
        // The first GET answers with an empty list at revision 0, the second with the state after
        // the mutations at revision 1.
        m_backend->script("GET", "/me/phrases", Json::Value::array({Json::Value{{"json", {{"phrases", Json::Value::array()}, {"rev", 0}}}},
                                                                    Json::Value{{"json", server}}}),
                          true);
        // Builds the real engine on the store's adapters, since the one the fixture provides only
        // counts its runs.
        const std::shared_ptr<PhraseSyncRunning> engine = PhraseSyncEngine::factory(f.preferences.get())(f.store->phraseSyncAdapters());
        QVERIFY(TestHelpers::runTask(engine->run(), std::chrono::seconds(30)));
        QList<FakeBackend::Request> requests = m_backend->requests();
        // This local list hides the helper function of the same name, so the loop below builds the
        // routes itself.
        QStringList routes;
        for (const FakeBackend::Request &request : requests)
            routes.append(request.method + " " + request.path);
        QCOMPARE(routes, (QStringList{"GET /me/phrases", "POST /me/phrases/mutations", "GET /me/phrases"}));
        const Json::Value sent = body(requests[1]);
        QVERIFY(sent["mutationId"].is_string());
        // The operations are sent as they happened and aren't condensed: "Old" is created and then
        // deleted within one mutation, and the order must hold for the server to end without it.
        QCOMPARE(sent["ops"], (Json::Value::array({Json::Value{{"op", "upsert"}, {"id", kept.toStdString()}, {"name", "Address"}, {"body", "1 Main St"}},
                                                   Json::Value{{"op", "upsert"}, {"id", removed.toStdString()}, {"name", "Old"}, {"body", "gone"}},
                                                   Json::Value{{"op", "delete"}, {"id", removed.toStdString()}}})));
        QCOMPARE(f.store->snippets().size(), 1);
        QCOMPARE(f.store->snippets()[0].name, QStringLiteral("Address"));
        // The outbox is empty only when the server has accepted the changes; otherwise the next
        // run would send them again.
        QVERIFY(!PhraseOutboxStore(f.preferences.get()).load().hasPendingChanges());

        m_backend->reset();
        // A 404 here means that the mutation route doesn't exist. The engine then fetches the
        // list, puts the complete merged one and fetches again to see the result.
        m_backend->respond("POST", "/me/phrases/mutations", FakeBackend::answer(404, "{}"));
        m_backend->respond("GET", "/me/phrases", Json::Value{{"json", server}});
        QVERIFY(f.store->addSnippet(QStringLiteral("Sign-off"), QStringLiteral("Best")));
        // The same engine runs a second time. Unlike its first run, it starts with the mutation
        // and doesn't fetch beforehand.
        QVERIFY(TestHelpers::runTask(engine->run(), std::chrono::seconds(30)));
        requests = m_backend->requests();
        routes.clear();
        for (const FakeBackend::Request &request : requests)
            routes.append(request.method + " " + request.path);
        QCOMPARE(routes, (QStringList{"POST /me/phrases/mutations", "GET /me/phrases", "PUT /me/phrases", "GET /me/phrases"}));
        // The full list joins the server's "Address" with the local "Sign-off". Like other puts on
        // this route, it carries names and bodies without ids.
        QCOMPARE(body(requests[2]), (Json::Value{{"phrases", Json::Value::array({Json::Value{{"name", "Address"}, {"body", "1 Main St"}},
                                                                                  Json::Value{{"name", "Sign-off"}, {"body", "Best"}}})}}));
    }
};

VELOR_TEST(ContextStoreSyncTest)
#include "ContextStoreSyncTest.moc"
