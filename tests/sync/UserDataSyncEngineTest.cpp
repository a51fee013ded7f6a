/*
 * Drives sync passes against handlers that only record, then judges them by the log lines, the
 * handlers started and the ledger left in preferences. A test usually seeds the ledger and the
 * revisions last seen, starts a pass with run or noteSeen, and finishes it with runTask. The pass
 * picks kinds from its triggers, from explicit requests and from revisions that differ from the
 * ledger. Account and consent are read through callbacks into the fixture, so a test can change
 * them while a pass is suspended.
 */
#include "sync/UserDataSyncEngine.h"

#include "core/Async.h"
#include "settings/ShortSHA256Hex.h"
#include "sync/CloudSyncService.h"

#include "platform/preferences/Preferences.h"

#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

using Kind = UserDataKind;
using Trigger = UserDataSyncTrigger;
using Handled = std::map<QString, qint64>;

const QString kAccount = QStringLiteral("velor-user:a");

// An engine with the application's routine and a recording handler for every kind, over
// in-memory preferences, on the fake clock.
struct EngineFixture {
    // Member order matters: the engine's initializer takes a pointer from preferences, so
    // preferences must be built before it, and with destruction in reverse order the engine goes
    // first.
    FakeTimeScope time;
    std::unique_ptr<Preferences> preferences = Preferences::inMemory();
    std::optional<QString> account = kAccount;
    bool allowed = true;
    QStringList lines;
    QList<Kind> started;
    QList<Kind> finished;
    // Kinds without an entry answer synced, so a test lists only the exceptions.
    std::map<Kind, UserDataSyncKindResult> results;
    std::map<Kind, UserDataSyncContext> contexts;
    // While set, every handler waits this long on the fake clock before it answers.
    std::optional<std::chrono::milliseconds> hold;
    // Runs inside the dictionary handler, once it is resumed.
    std::function<void()> duringDictionary;
    UserDataSyncEngine engine{CloudSyncService::routine(), UserDataRevs::Store{preferences.get()},
                              [this] { return account; }, [this](const QString &line) { lines.append(line); }};

    EngineFixture()
    {
        engine.isAllowed = [this] { return allowed; };
        for (Kind kind : UserDataKinds::allCases())
            engine.handlers[kind] = [this, kind](UserDataSyncContext context) { return handle(kind, std::move(context)); };
    }

    QCoro::Task<UserDataSyncKindResult> handle(Kind kind, UserDataSyncContext context)
    {
        // Recorded before any wait, so started shows what a pass launched and finished shows what
        // got past the wait. A later pass overwrites the context, leaving the newest one per kind.
        started.append(kind);
        contexts[kind] = context;
        // Looked at when a handler starts: resetting hold during a pass leaves the sleeping
        // handlers waiting for the clock, while those of the following pass answer at once.
        if (hold)
            co_await Async::sleepFor(*hold);
        if (kind == Kind::dictionary && duringDictionary)
            duringDictionary();
        finished.append(kind);
        const auto result = results.find(kind);
        co_return result == results.end() ? UserDataSyncKindResult::synced : result->second;
    }

    // Ledger and seen revisions carry this hash rather than the account itself. It stays that of
    // kAccount even after a test changes account.
    [[nodiscard]] QString scope() const { return shortSHA256Hex(kAccount); }
    void storeLedger(std::optional<QString> ledgerAccount, Handled handled)
    {
        UserDataRevs::Store{preferences.get()}.save({std::move(ledgerAccount), std::move(handled)});
    }
    [[nodiscard]] UserDataRevs::Ledger ledger() const { return UserDataRevs::Store{preferences.get()}.load(); }
    void seeRevisions(std::map<Kind, qint64> revs) { engine.setLatest(UserDataSyncEngine::Latest{scope(), {std::move(revs)}}); }
};

const QString kEveryDay = QStringLiteral("settings,dictionary,phrases,knowledge,souls,history");

} // namespace

Q_DECLARE_METATYPE(Handled)

// The user-data sync engine on recording handlers: what a pass runs, what it records, the log.
class UserDataSyncEngineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void requestsDuringAPassRideOnTheNextOne()
    {
        EngineFixture f;
        f.hold = 1s;
        auto first = f.engine.run(Trigger::foreground);
        // Every handler of the pass has started before any has answered.
        QCOMPARE(f.started.size(), 6);
        QVERIFY(f.finished.isEmpty());
        // While a pass runs, run only notes the request and returns a finished task. The first
        // task then does one more pass for both requests, hence two rounds.
        auto second = f.engine.run(Trigger::localChange, {Kind::dictionary});
        auto third = f.engine.run(Trigger::dataRevs);
        QVERIFY(second.isReady());
        QVERIFY(third.isReady());
        f.hold.reset();
        f.time.advance(1s);
        TestHelpers::runTask(std::move(first));
        // The merged pass is logged as dataRevs+localChange although localChange was asked for
        // first. The dataRevs request adds no kinds, as no revisions have been seen.
        QCOMPARE(f.lines, (QStringList{QStringLiteral("USER-DATA-SYNC: 换了账号(或第一次),清空已处理的版本号"),
                                       QStringLiteral("USER-DATA-SYNC: foreground 跑 ") + kEveryDay,
                                       QStringLiteral("USER-DATA-SYNC: dataRevs+localChange 跑 dictionary")}));
        QCOMPARE(f.engine.roundCount(), 2);
        QVERIFY(!f.engine.isRunning());
        const UserDataSyncContext dictionary = f.contexts.at(Kind::dictionary);
        QCOMPARE(dictionary.triggers, (std::set<Trigger>{Trigger::dataRevs, Trigger::localChange}));
        QVERIFY(dictionary.requested);
        QCOMPARE(f.ledger().account, std::optional(f.scope()));
    }

    void revisionsAgainstTheLedger_data()
    {
        QTest::addColumn<int>("trigger");
        QTest::addColumn<QString>("runs");
        QTest::addColumn<Handled>("recorded");
        // History differs too (4 against 3), but dataRevs alone does not run it, so its old 3
        // stays in the ledger and it remains due. Phrases has no ledger entry, which counts as
        // changed.
        QTest::newRow("dataRevs") << int(Trigger::dataRevs) << QStringLiteral("dataRevs 跑 dictionary,phrases")
                                  << Handled{{"dictionary", 6}, {"phrases", 2}, {"history", 3}};
        // Foreground runs all six, yet only kinds with a seen revision get an entry, so settings,
        // knowledge and souls stay out of the ledger.
        QTest::newRow("foreground") << int(Trigger::foreground) << QStringLiteral("foreground 跑 ") + kEveryDay
                                    << Handled{{"dictionary", 6}, {"phrases", 2}, {"history", 4}};
    }
    void revisionsAgainstTheLedger()
    {
        QFETCH(int, trigger);
        QFETCH(QString, runs);
        QFETCH(Handled, recorded);
        EngineFixture f;
        f.storeLedger(f.scope(), {{"dictionary", 5}, {"history", 3}});
        f.seeRevisions({{Kind::dictionary, 6}, {Kind::phrases, 2}, {Kind::history, 4}});
        TestHelpers::runTask(f.engine.run(Trigger(trigger)));
        QCOMPARE(f.lines, QStringList{QStringLiteral("USER-DATA-SYNC: ") + runs});
        QCOMPARE(f.ledger(), (UserDataRevs::Ledger{f.scope(), recorded}));
        QVERIFY(f.contexts.at(Kind::dictionary).revChanged);
        QVERIFY(!f.contexts.at(Kind::dictionary).pushFirst);
    }

    void aLowerRevisionCountsAsChangedAndFailuresAreNotRecorded()
    {
        EngineFixture f;
        f.storeLedger(f.scope(), {{"dictionary", 7}, {"phrases", 1}});
        // Revisions are compared for inequality, not for growth: 6 against a recorded 7 runs
        // dictionary and stores 6. Phrases fails, so it keeps 1 and still differs from 2 on the
        // next pass.
        f.seeRevisions({{Kind::dictionary, 6}, {Kind::phrases, 2}});
        f.results[Kind::phrases] = UserDataSyncKindResult::failed;
        TestHelpers::runTask(f.engine.run(Trigger::dataRevs));
        QCOMPARE(f.lines, (QStringList{QStringLiteral("USER-DATA-SYNC: dataRevs 跑 dictionary,phrases"),
                                       QStringLiteral("USER-DATA-SYNC: 没成 phrases,下次再试")}));
        QCOMPARE(f.ledger().handled, (Handled{{"dictionary", 6}, {"phrases", 1}}));
        QCOMPARE(f.engine.lastResults().at(Kind::phrases), UserDataSyncKindResult::failed);
    }

    void seenRevisionsStartAPassOnlyWhenWorthIt()
    {
        EngineFixture f;
        f.storeLedger(f.scope(), {{"dictionary", 5}, {"history", 3}});
        TestHelpers::runTask(f.engine.noteSeen({{{Kind::dictionary, 5}, {Kind::history, 4}}}));
        QVERIFY(f.lines.isEmpty()); // equal, and history alone never starts a pass
        // The latest revisions are updated even when no pass starts, so a later foreground pass
        // can record the history revision.
        QCOMPARE(f.engine.latest()->account, f.scope());
        TestHelpers::runTask(f.engine.noteSeen({{{Kind::dictionary, 6}, {Kind::history, 4}}}));
        QCOMPARE(f.lines, QStringList{QStringLiteral("USER-DATA-SYNC: dataRevs 跑 dictionary")});
        QCOMPARE(f.ledger().handled, (Handled{{"dictionary", 6}, {"history", 3}}));

        f.account.reset(); // signed out: ignored, nothing kept
        f.lines.clear();
        TestHelpers::runTask(f.engine.noteSeen({{{Kind::dictionary, 9}}}));
        QVERIFY(f.lines.isEmpty());
        QCOMPARE(f.engine.latest()->revs.values.at(Kind::dictionary), qint64(6));
    }

    void anotherAccountsLedgerIsReplacedOnce()
    {
        EngineFixture f;
        // A ledger under another scope says nothing about this account, so the first pass replaces
        // it whole, dropping dictionary 1. The second pass finds its own scope and does not log
        // the reset again.
        f.storeLedger(QStringLiteral("ffffffffffffffff"), {{"dictionary", 1}});
        TestHelpers::runTask(f.engine.run(Trigger::foreground));
        TestHelpers::runTask(f.engine.run(Trigger::foreground));
        QCOMPARE(f.lines.count(QStringLiteral("USER-DATA-SYNC: 换了账号(或第一次),清空已处理的版本号")), 1);
        QCOMPARE(f.ledger(), (UserDataRevs::Ledger{f.scope(), {}}));
    }

    void theGateDropsWhatIsPending()
    {
        EngineFixture f;
        f.storeLedger(f.scope(), {});
        f.seeRevisions({{Kind::phrases, 2}});
        f.hold = 1s;
        auto pass = f.engine.run(Trigger::dataRevs);
        (void)f.engine.run(Trigger::localChange, {Kind::settings});
        (void)f.engine.run(Trigger::foreground);
        f.allowed = false; // consent withdrawn while the pass runs
        f.hold.reset();
        f.time.advance(1s);
        // The gate is asked again before the follow-up pass. The phrases pass already under way
        // completes; the settings and foreground requests waiting behind it are discarded.
        TestHelpers::runTask(std::move(pass));
        QCOMPARE(f.lines, (QStringList{QStringLiteral("USER-DATA-SYNC: dataRevs 跑 phrases"),
                                       QStringLiteral("USER-DATA-SYNC: 还没同意数据说明,不同步(foreground+localChange)")}));
        f.allowed = true;
        // Phrases 2 was recorded by the first pass, so only a surviving request could start a
        // handler below.
        f.started.clear();
        TestHelpers::runTask(f.engine.run(Trigger::dataRevs)); // nothing was kept
        QVERIFY(f.started.isEmpty());
    }

    void kindsLeasedByAnotherProcessAreYielded()
    {
        EngineFixture f;
        f.storeLedger(f.scope(), {});
        f.seeRevisions({{Kind::dictionary, 6}});
        // Leases are in seconds and the fake clock counts milliseconds. Ending 30 s ahead keeps
        // the entries inside the 60 s term, so they count as held.
        const double now = f.time.clock.nowMs() / 1000.0;
        PreferenceValue::Dictionary table;
        for (Kind kind : UserDataKinds::allCases()) {
            table.insert_or_assign(UserDataKinds::rawValue(kind),
                                   PreferenceValue(PreferenceValue::Dictionary{{QStringLiteral("owner"), QStringLiteral("keyboard")},
                                                                               {QStringLiteral("until"), now + 30}}));
        }
        f.preferences->setValue(UserDataSyncLease::key, table);
        f.engine.lease.emplace(f.preferences.get(), UserDataSyncLease::Owner::app, 60,
                               [&f] { return f.time.clock.nowMs() / 1000.0; });
        TestHelpers::runTask(f.engine.run(Trigger::foreground));
        QCOMPARE(f.lines, (QStringList{QStringLiteral("USER-DATA-SYNC: foreground 跑 ") + kEveryDay,
                                       QStringLiteral("USER-DATA-SYNC: ") + kEveryDay + QStringLiteral(" 另一个进程正在跑,这一轮让给它")}));
        QVERIFY(f.started.isEmpty());
        // A yielded kind records nothing, so dictionary 6 stays due for a later pass.
        QCOMPARE(f.ledger().handled, Handled{});
    }

    void anAccountSwitchDuringAPassRecordsNothing()
    {
        EngineFixture f;
        f.storeLedger(f.scope(), {});
        f.seeRevisions({{Kind::dictionary, 6}, {Kind::phrases, 2}});
        // The switch happens after the pass has chosen its kinds for the first account. Its
        // revisions are then not recorded, because the current account no longer matches the one
        // the pass began with.
        f.duringDictionary = [&f] { f.account = QStringLiteral("velor-user:b"); };
        TestHelpers::runTask(f.engine.run(Trigger::dataRevs));
        QCOMPARE(f.finished.size(), 2); // the handlers still finish
        QCOMPARE(f.ledger(), (UserDataRevs::Ledger{f.scope(), {}}));
    }

    void signedOutPassesDoNothing()
    {
        EngineFixture f;
        f.account.reset();
        TestHelpers::runTask(f.engine.run(Trigger::consent));
        QVERIFY(f.lines.isEmpty());
        QVERIFY(f.started.isEmpty());
        // The account is checked before the ledger is touched; otherwise the first-time reset
        // would have created the key.
        QVERIFY(!f.preferences->contains(UserDataRevs::Store::key));
    }
};

VELOR_TEST(UserDataSyncEngineTest)
#include "UserDataSyncEngineTest.moc"
