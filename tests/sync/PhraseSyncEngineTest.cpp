/*
 * Runs whole sync passes of PhraseSyncEngine against an in-memory world and checks what was
 * pushed, put, written and logged. A pass binds the outbox to the current account; an outbox not
 * yet adopted is first reconciled with a fetched list. Pending operations are then sealed and
 * pushed, and the server's list is written locally. Servers without revisions or without the
 * mutation route get whole lists instead. The outbox lives in the store between steps, so tests
 * prepare it before a pass, change it during one and read it back afterwards.
 */
#include "sync/PhraseSyncEngine.h"

#include "core/SharedTask.h"
#include "platform/preferences/Preferences.h"
#include "sync/PhrasePushError.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QSet>
#include <QtTest>

#include <stdexcept>

namespace {

// The engine's world: a scripted server, the local list, the account tag and the log. Calls
// answer at once unless the test holds pushes behind a gate.
struct World {
    // Declared first because members are built in order: the store takes this pointer, and the
    // engine takes the store.
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    PhraseOutboxStore store{preferences.get()};

    QList<PhraseItem> serverItems;
    std::optional<qint64> rev = 1; // none: a server without item-by-item sync
    int fetches = 0;
    bool fetchFails = false;
    QList<PhraseMutation> pushes;
    QList<QList<PhraseItem>> puts;
    // The answer to a push: none accepts it.
    std::function<std::optional<PhrasePushError>(const PhraseMutation &)> answer = [](const PhraseMutation &) {
        return std::optional<PhrasePushError>();
    };
    // Runs once a push is recorded but before it is answered, which is where tests slip in an edit
    // or an account switch.
    std::function<void()> duringPush;
    SharedTask<void> pushGate; // when set, pushes wait for it
    SharedTask<void>::Promise pushGateOpen;
    int pushesInFlight = 0;

    QList<PhraseItem> local;
    int writes = 0;
    std::optional<QString> tag = QStringLiteral("acct");
    QStringList log;

    // Last, so that the members the adapters reach are already built. The adapters capture this,
    // so a World must stay where it was created.
    std::shared_ptr<PhraseSyncEngine> engine = std::make_shared<PhraseSyncEngine>(store, adapters());

    PhraseServerList list() const
    {
        PhraseServerList list;
        // Without a revision the items lose their ids too, as from a server that knows nothing of
        // single items.
        for (const PhraseItem &item : serverItems)
            list.items.append({rev ? std::optional(item.id) : std::nullopt, item.name, item.body});
        list.rev = rev;
        return list;
    }

    void holdPushes()
    {
        // The engine's pushes wait on the task; the test keeps the promise and opens the gate with
        // setValue.
        auto [task, promise] = SharedTask<void>::create();
        pushGate = task;
        pushGateOpen = promise;
    }

    PhraseSyncAdapters adapters()
    {
        PhraseSyncAdapters a;
        // The closure holds this for the coroutine's whole life, so it has to outlive the task it
        // returns.
        a.fetch = [this]() -> QCoro::Task<PhraseServerList> {
            // Counted before the failure, so failed fetches are included in the tally.
            ++fetches;
            if (fetchFails)
                throw std::runtime_error("offline");
            co_return list();
        };
        a.push = [this](PhraseMutation mutation) -> QCoro::Task<PhraseServerList> {
            // Recorded before the gate and the answer, so refused and waiting pushes show up as
            // well.
            pushes.append(mutation);
            ++pushesInFlight;
            if (duringPush)
                duringPush();
            // A default gate is not valid, so pushes go straight through unless holdPushes was
            // called.
            if (pushGate.isValid())
                co_await pushGate.completion();
            --pushesInFlight;
            // A refusal throws before the server's list and revision are touched.
            if (const std::optional<PhrasePushError> error = answer(mutation))
                throw *error;
            serverItems = applyPhraseOps(mutation.ops, serverItems);
            // Needs a revision to be set, so an accepted push does not fit a world whose rev is
            // none.
            ++*rev;
            co_return list();
        };
        a.putLegacy = [this](QList<PhraseItem> items) -> QCoro::Task<> {
            puts.append(items);
            // Replaces the list outright, unlike a push, which applies operations to it.
            serverItems = items;
            co_return;
        };
        a.read = [this] { return local; };
        a.write = [this](QList<PhraseItem> items) {
            local = std::move(items);
            ++writes;
        };
        // A copy: GCC 12 moves from a member named alone in a lambda's co_return.
        a.currentAccountTag = [this]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(tag); };
        a.log = [this](const QString &line) { log.append(line); };
        return a;
    }

    bool sync() { return TestHelpers::runTask(engine->sync()); }

    // An outbox already adopted by this account, with `open` pending.
    void adoptedWith(QList<PhraseOp> open)
    {
        // The account must equal the tag, or binding would clear the outbox. With adopted set, the
        // pass skips the first reconciliation.
        PhraseOutbox outbox;
        outbox.account = tag;
        outbox.adopted = true;
        outbox.open = std::move(open);
        store.save(outbox);
    }
    void edit(const PhraseOp &op)
    {
        // Goes through the store as an edit made elsewhere would, so the engine sees it only by
        // loading the outbox again.
        PhraseOutbox outbox = store.load();
        outbox.open.append(op);
        store.save(outbox);
    }
};

QList<PhraseOp> upserts(int count)
{
    QList<PhraseOp> ops;
    // Names are numbered as well, so no two of these operations can be matched to each other by
    // name.
    for (int i = 0; i < count; ++i)
        ops.append(PhraseOp::upsert(QString::number(i), QStringLiteral("name %1").arg(i), QStringLiteral("body")));
    return ops;
}

} // namespace

// The phrase sync engine's passes against a scripted server.
class PhraseSyncEngineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signedOutFetchesNothing()
    {
        World world;
        // No tag means signed out: the pass ends before binding or fetching, and the pending edit
        // is kept for later.
        world.tag.reset();
        world.edit(PhraseOp::upsert("A", "a", "b"));
        const PhraseOutbox before = world.store.load();
        QVERIFY(!world.sync());
        QCOMPARE(world.fetches, 0);
        QCOMPARE(world.store.load(), before);
    }

    void firstItemByItemSync()
    {
        World world;
        // Zero is still a revision, so this server does sync item by item; only an empty rev means
        // it does not.
        world.rev = 0;
        world.local = {{"A", "Alpha", "1"}, {"B", "Beta", "2"}, {"C", "Gamma", "3"}};
        QVERIFY(world.sync());
        // The figures are the server's phrases, the local phrases topped up and the operations now
        // pending.
        QCOMPARE(world.log, QStringList{"PHRASES-SYNC: 首次按条同步,服务器 0 条,本机补上去 3 条,待发 3 步"});
        QCOMPARE(world.pushes.size(), 1);
        QCOMPARE(world.pushes[0].ops, (QList<PhraseOp>{PhraseOp::upsert("A", "Alpha", "1"), PhraseOp::upsert("B", "Beta", "2"),
                                                       PhraseOp::upsert("C", "Gamma", "3")}));
        QCOMPARE(world.fetches, 2); // reconcile, then the list after the push
        QCOMPARE(world.local, world.serverItems);
        const PhraseOutbox outbox = world.store.load();
        QVERIFY(outbox.adopted);
        QVERIFY(!outbox.hasPendingChanges());
        QCOMPARE(outbox.account, std::optional(QStringLiteral("acct")));

        // Adopted: the next pass goes straight to the push loop, then fetches once.
        world.edit(PhraseOp::remove("B", QStringLiteral("Beta")));
        QVERIFY(world.sync());
        QCOMPARE(world.pushes.size(), 2);
        // Two from the first pass and a single one now, because an adopted outbox needs no list to
        // reconcile with.
        QCOMPARE(world.fetches, 3);
        QCOMPARE(world.local, (QList<PhraseItem>{{"A", "Alpha", "1"}, {"C", "Gamma", "3"}}));
        // Still the one line: the first-sync message is not repeated.
        QCOMPARE(world.log.size(), 1);
    }

    void sameNameTakesTheServerId()
    {
        World world;
        // The names match without regard to case, so L1 is taken for S1: nothing is topped up, and
        // the pending edit goes out under the server's id.
        world.serverItems = {{"S1", "hello", "server"}};
        world.local = {{"L1", "Hello", "local"}};
        world.edit(PhraseOp::upsert("L1", "Hello", "edited"));
        QVERIFY(world.sync());
        QCOMPARE(world.log, QStringList{"PHRASES-SYNC: 首次按条同步,服务器 1 条,本机补上去 0 条,待发 1 步"});
        QCOMPARE(world.pushes.size(), 1);
        QCOMPARE(world.pushes[0].ops, QList<PhraseOp>{PhraseOp::upsert("S1", "Hello", "edited")});
        QCOMPARE(world.local, (QList<PhraseItem>{{"S1", "Hello", "edited"}}));
    }

    void anotherAccountsOutboxIsReset()
    {
        World world;
        // Belongs to another account, so its two operations must not reach this one.
        PhraseOutbox old;
        old.account = QStringLiteral("before");
        old.adopted = true;
        old.open = upserts(2);
        world.store.save(old);
        // Would normally be topped up as a local-only phrase. Since the list is foreign, it is
        // replaced instead, hence the zero in the log.
        world.local = {{"X", "old account's", ""}};
        world.serverItems = {{"S1", "mine", ""}};
        QVERIFY(world.sync());
        QCOMPARE(world.log, (QStringList{"PHRASES-SYNC: 换了账号,清空待发", "PHRASES-SYNC: 首次按条同步,服务器 1 条,本机补上去 0 条,待发 0 步"}));
        QVERIFY(world.pushes.isEmpty());
        // With nothing to push, the list fetched for reconciling also serves as the final one.
        QCOMPARE(world.fetches, 1);
        QCOMPARE(world.local, world.serverItems);
        // Cleared once the local list has been replaced; left set, it would keep marking this
        // account's own phrases as foreign.
        QVERIFY(!world.store.load().localIsForeign);
    }

    void serverWithoutRevisionTakesWholeLists()
    {
        World world;
        world.rev.reset();
        world.serverItems = {{"", "On server", "s"}};
        world.local = {{"A", "Only here", "1"}};
        QVERIFY(world.sync());
        QVERIFY(world.pushes.isEmpty());
        QCOMPARE(world.puts.size(), 1);
        // The server's phrase first, then the local-only one.
        QCOMPARE(world.puts[0].size(), 2);
        QCOMPARE(world.puts[0][1], (PhraseItem{"A", "Only here", "1"}));
        PhraseOutbox outbox = world.store.load();
        // Not adopted, although the top-up is done: the two flags are separate, so reconciliation
        // by item remains open for a server that has revisions.
        QVERIFY(!outbox.adopted);
        QVERIFY(outbox.legacyToppedUp);
        QVERIFY(!outbox.hasPendingChanges());
        QVERIFY(world.log.isEmpty());

        // Topped up once: a local-only phrase now is not added, nothing pending puts nothing.
        world.local.append({"B", "Later", "2"});
        QVERIFY(world.sync());
        QCOMPARE(world.puts.size(), 1);
        world.edit(PhraseOp::upsert("C", "New", "3"));
        QVERIFY(world.sync());
        QCOMPARE(world.puts.size(), 2);
        // The two phrases of the first put plus New. Had "Later" been topped up there would be
        // four.
        QCOMPARE(world.puts[1].size(), 3);
        QCOMPARE(world.puts[1][2].name, QStringLiteral("New"));
        QVERIFY(!world.store.load().adopted);
    }

    void missingMutationRoutePutsTheWholeList()
    {
        World world;
        world.serverItems = {{"S1", "kept", ""}};
        world.adoptedWith({PhraseOp::upsert("A", "new", "b")});
        // The server has a revision but refuses the mutation route, which shows up only at the
        // first push.
        world.answer = [](const PhraseMutation &) { return std::optional(PhrasePushError::unsupported()); };
        QVERIFY(world.sync());
        QCOMPARE(world.log, QStringList{"PHRASES-SYNC: 服务器还没有按条同步的接口,整列推"});
        QCOMPARE(world.pushes.size(), 1);
        // The local list is empty here, so "kept" proves that the put is built from the server's
        // list with the pending operation applied.
        QCOMPARE(world.puts, (QList<QList<PhraseItem>>{{{"S1", "kept", ""}, {"A", "new", "b"}}}));
        QVERIFY(!world.store.load().hasPendingChanges());
    }

    void refusedBatchIsPushedOneByOne()
    {
        World world;
        world.adoptedWith(upserts(5));
        // Refuses a batch whatever is in it, and on their own just operations 1 and 3.
        world.answer = [](const PhraseMutation &mutation) -> std::optional<PhrasePushError> {
            if (mutation.ops.size() > 1)
                return PhrasePushError::rejected(QStringLiteral("bad_batch"));
            if (mutation.ops[0].id == "1" || mutation.ops[0].id == "3")
                return PhrasePushError::rejected(QStringLiteral("name_too_long"));
            return std::nullopt;
        };
        QVERIFY(world.sync());
        // One batch of five, then five single pushes. The per-pass limit must leave room for all
        // six.
        QCOMPARE(world.pushes.size(), 6);
        for (int i = 1; i <= 5; ++i)
            QCOMPARE(world.pushes[i].ops, QList<PhraseOp>{upserts(5)[i - 1]});
        QCOMPARE(world.log, (QStringList{"PHRASES-SYNC: 一批 5 步被拒(bad_batch),拆开逐条推",
                                         "PHRASES-SYNC: 一步被拒(name_too_long),丢掉",
                                         "PHRASES-SYNC: 一步被拒(name_too_long),丢掉"}));
        QStringList onServer;
        for (const PhraseItem &item : world.serverItems)
            onServer.append(item.id);
        // The refused operations are dropped without stopping the rest, and the pass still counts
        // as successful.
        QCOMPARE(onServer, (QStringList{"0", "2", "4"}));
        QVERIFY(!world.store.load().hasPendingChanges());
    }

    void conflictRenewsTheIdUntilTheLimit()
    {
        World world;
        world.adoptedWith(upserts(2));
        world.answer = [](const PhraseMutation &) { return std::optional(PhrasePushError::conflict()); };
        QVERIFY(!world.sync());
        // A conflict gets an immediate retry, so a server that keeps answering that way is stopped
        // by the per-pass limit alone.
        QCOMPARE(world.pushes.size(), qsizetype(PhraseSyncEngine::kPushesPerPass));
        QSet<QString> ids;
        for (const PhraseMutation &mutation : world.pushes) {
            ids.insert(mutation.mutationId);
            QCOMPARE(mutation.ops, upserts(2));
        }
        // As many distinct ids as pushes: none was used twice, while the operations stayed the
        // same.
        QCOMPARE(ids.size(), world.pushes.size());
        QCOMPARE(world.log.count("PHRASES-SYNC: 操作号冲突,换一个再推"), world.pushes.size());
        // Still sealed as one mutation, so the work is waiting for the next pass.
        QCOMPARE(world.store.load().sealed.size(), 1);
    }

    void failedPushKeepsItsId()
    {
        World world;
        world.adoptedWith(upserts(1));
        world.answer = [](const PhraseMutation &) { return std::optional(PhrasePushError::failed(QStringLiteral("HTTP 502"))); };
        QVERIFY(!world.sync());
        QCOMPARE(world.log, QStringList{"PHRASES-SYNC: 推送没成,留着下次重发(failed(\"HTTP 502\"))"});
        QCOMPARE(world.fetches, 1); // the finish still shows the server's list
        world.answer = [](const PhraseMutation &) { return std::optional<PhrasePushError>(); };
        QVERIFY(world.sync());
        QCOMPARE(world.pushes.size(), 2);
        // The same id as well as the same operations. The first push might have been applied with
        // its answer lost, and an unchanged id lets a server recognise the repeat.
        QCOMPARE(world.pushes[1], world.pushes[0]);

        world.edit(PhraseOp::remove("0"));
        // The outbox is adopted, so the push goes first and the failure is met in the fetch that
        // ends the pass.
        world.fetchFails = true;
        QVERIFY(!world.sync());
        QCOMPARE(world.log.last(), QStringLiteral("PHRASES-SYNC: 拉取没成,下次再试"));
    }

    void editDuringPushStaysOpen()
    {
        World world;
        world.adoptedWith(upserts(1));
        world.duringPush = [&world] {
            world.duringPush = nullptr;
            world.edit(PhraseOp::remove("0", QStringLiteral("name 0")));
        };
        QVERIFY(world.sync());
        // The upsert was already sealed when the deletion arrived, so the two are not merged. The
        // push loop loads the outbox again and sends the deletion in the same pass.
        QCOMPARE(world.pushes.size(), 2);
        QCOMPARE(world.pushes[0].ops, upserts(1));
        QCOMPARE(world.pushes[1].ops, QList<PhraseOp>{PhraseOp::remove("0", QStringLiteral("name 0"))});
        QVERIFY(world.serverItems.isEmpty());
    }

    void callersDuringAPassShareTheQueuedOne()
    {
        World world;
        world.adoptedWith(upserts(1));
        world.holdPushes();
        QCoro::Task<bool> first = world.engine->sync();
        // sync() runs at once up to the closed gate, so the first pass is already in the middle of
        // its push.
        QCOMPARE(world.pushesInFlight, 1);
        world.edit(PhraseOp::remove("0"));
        // Three calls during one running pass. They cannot rely on it to see their edits, so they
        // wait for a pass that starts after it.
        QCoro::Task<bool> second = world.engine->sync();
        QCoro::Task<bool> third = world.engine->sync();
        QCoro::Task<bool> fourth = world.engine->sync();
        QCOMPARE(world.engine->runCount(), 1);
        // The gate stays set but is now complete, so later pushes pass without waiting.
        world.pushGateOpen.setValue();
        QVERIFY(TestHelpers::runTask(std::move(first)));
        QVERIFY(TestHelpers::runTask(std::move(second)));
        QVERIFY(TestHelpers::runTask(std::move(third)));
        QVERIFY(TestHelpers::runTask(std::move(fourth)));
        // One pass for the first caller and one shared by the other three.
        QCOMPARE(world.engine->runCount(), 2);
        QCOMPARE(world.pushes.size(), 2); // the first pass pushed both; the second found nothing
        // One closing fetch per pass.
        QCOMPARE(world.fetches, 2);
    }

    void accountSwitchDuringPushWritesNothing()
    {
        World world;
        world.adoptedWith(upserts(1));
        world.local = {{"keep", "me", ""}};
        // The tag changes while the push is in flight, so its answer belongs to an account that is
        // no longer current.
        world.duringPush = [&world] { world.tag = QStringLiteral("someone else"); };
        QVERIFY(!world.sync());
        // Writing the answer would put one account's phrases into the other's list, so the pass
        // gives up without a write or a fetch.
        QCOMPARE(world.writes, 0);
        QCOMPARE(world.local, (QList<PhraseItem>{{"keep", "me", ""}}));
        QCOMPARE(world.fetches, 0);
        // The mutation stays sealed although the server accepted it. A pass under the new tag
        // would clear it when binding.
        QCOMPARE(world.store.load().sealed.size(), 1);
    }
};

VELOR_TEST(PhraseSyncEngineTest)
#include "PhraseSyncEngineTest.moc"
