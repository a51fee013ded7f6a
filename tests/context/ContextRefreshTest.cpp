/*
 * Checks a refresh coordinator by driving it step by step: each data row holds a lambda that
 * receives a new Harness, issues refresh calls, ends the operations by hand and compares results,
 * run counts and start/end events. The Harness gives the coordinator an operation that suspends on
 * a promise, so a flight stays open until the row calls complete(). Time moves only when a row
 * moves the fake clock, which makes the age limits exact. Rows don't spin an event loop, so they
 * rely on the coordinator resuming its callers inside complete() or inside the next call.
 */
#include "context/ContextRefresh.h"
#include "core/Async.h"

#include "fakes/FakeTime.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

using Result = std::shared_ptr<std::optional<bool>>;

// Takes the shared pointer by value so that the coroutine frame keeps it alive after the caller
// has returned. The optional stays empty until the task ends, which lets a row tell a caller that
// still waits from one that got false.
QCoro::Task<> keep(Result out, QCoro::Task<bool> task)
{
    *out = co_await task;
}

// One coordinator on the fake clock whose operations the scenario completes by hand.
struct Harness {
    // Declared before `refresh`, so the fake time is in place when the coordinator is built and is
    // removed only after it is destroyed. `events` precedes it for the same reason: the callback
    // appends to it.
    FakeTimeScope time;
    QStringList events;
    QList<SharedTask<bool>::Promise> operations;
    QList<CancelToken> tokens;
    bool localChanges = false;
    int localChangeQuestions = 0;
    // 30 seconds is the age up to which a success without revisions counts as fresh. The callback
    // logs each start as "dictionary+" and each end as "dictionary-".
    ContextRefresh refresh{30.0, [this](UserDataKind kind, bool running) {
                                  events << UserDataKinds::rawValue(kind) + (running ? "+" : "-");
                              }};

    // Starts one refresh and returns its result slot. QCoro tasks run at once up to their first
    // suspension, so a call answered without an operation has filled the slot on return; rows use
    // this when they compare `*h.call(5)` directly.
    Result call(std::optional<qint64> revision, bool force = false, std::optional<QString> account = QStringLiteral("A"))
    {
        auto out = std::make_shared<std::optional<bool>>();
        // A run's promise and token are appended together, so one index names both: tokens[0]
        // belongs to the run that complete(0, ...) ends. The captured `this` is used only before
        // the first suspension, so the coroutine doesn't need the closure afterwards.
        auto operation = [this](CancelToken token) -> QCoro::Task<bool> {
            auto created = SharedTask<bool>::create();
            operations << created.second;
            tokens << token;
            const SharedTask<bool> task = created.first;
            co_return co_await task.value();
        };
        // Counts how often it is asked, so that a row can also prove that the question was not
        // put.
        auto hasLocalChanges = [this] {
            ++localChangeQuestions;
            return localChanges;
        };
        Async::spawn(keep(out, refresh.refresh(UserDataKind::dictionary, std::move(account), revision, force,
                                               hasLocalChanges, operation)),
                     "refresh");
        return out;
    }
    // Ends flights that a row left open. The body runs before the members are destroyed, so the
    // waiting coroutines finish while the coordinator, the events and the clock still exist.
    ~Harness()
    {
        for (auto &operation : operations)
            operation.setValue(false);
    }
    void complete(int index, bool value) { operations[index].setValue(value); }
    [[nodiscard]] int runs() const { return int(operations.size()); }
    void advance(std::chrono::milliseconds by) { time.clock.advance(by); }
};

using Scenario = std::function<void(Harness &)>;

const QString kUp = QStringLiteral("dictionary+");
const QString kDown = QStringLiteral("dictionary-");

} // namespace

// Lets the test table carry a std::function as a column. The macro specialises a Qt template, so
// it has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Scenario)

// The per-kind refresh coordinator: joining, freshness by revision and by age, epochs.
class ContextRefreshTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A failed QCOMPARE returns from the row's lambda only; the Harness is then still destroyed in
    // the normal way.
    void scenarios_data()
    {
        QTest::addColumn<Scenario>("scenario");

        // The answer is false at once, and the offered revision 7 must not be recorded as known.
        QTest::newRow("no account") << Scenario([](Harness &h) {
            const Result r = h.call(7, false, std::nullopt);
            QCOMPARE(*r, false);
            QCOMPARE(h.runs(), 0);
            QVERIFY(h.events.isEmpty());
            QCOMPARE(h.refresh.knownRevision(UserDataKind::dictionary), std::nullopt);
        });
        QTest::newRow("two callers, one operation") << Scenario([](Harness &h) {
            const Result a = h.call(std::nullopt), b = h.call(std::nullopt);
            QCOMPARE(h.runs(), 1);
            QCOMPARE(*a, std::nullopt);
            h.complete(0, true);
            QCOMPARE(*a, true);
            QCOMPARE(*b, true);
            QCOMPARE(h.events, (QStringList{kUp, kDown}));
        });
        QTest::newRow("revision 5 then 5, none, 4, 6") << Scenario([](Harness &h) {
            const Result first = h.call(5);
            h.complete(0, true);
            QCOMPARE(*first, true);
            // Five hours is far beyond the 30 s limit, yet revision 5 still needs no run: a
            // matching revision outweighs age. Only the higher revision 6 starts a second run, and
            // asking for 4 must not lower the known 5.
            h.advance(std::chrono::hours(5));
            QCOMPARE(*h.call(5), true);
            QCOMPARE(*h.call(std::nullopt), true);
            QCOMPARE(*h.call(4), true);
            QCOMPARE(h.refresh.knownRevision(UserDataKind::dictionary), 5);
            QCOMPARE(h.runs(), 1);
            const Result six = h.call(6);
            QCOMPARE(h.runs(), 2);
            h.complete(1, true);
            QCOMPARE(*six, true);
        });
        QTest::newRow("10 s fresh, 31 s stale without revisions") << Scenario([](Harness &h) {
            h.call(std::nullopt);
            h.complete(0, true);
            h.advance(std::chrono::seconds(10));
            QCOMPARE(*h.call(std::nullopt), true);
            QCOMPARE(h.runs(), 1);
            // 10 s + 21 s = 31 s since the success, just past the limit. The answer given at 10 s
            // must not renew the age, or it would be 21 s here and no run would start.
            h.advance(std::chrono::seconds(21));
            const Result late = h.call(std::nullopt);
            QCOMPARE(h.runs(), 2);
            h.complete(1, false);
            QCOMPARE(*late, false);
        });
        QTest::newRow("a success dated in the future") << Scenario([](Harness &h) {
            h.call(std::nullopt);
            h.complete(0, true);
            // Sets the clock back 60 s, so the success has an age of -60 s. A bare "age below 30"
            // test would call that fresh; the row demands a new run.
            h.time.clock.setWallMs(h.time.clock.nowMs() - 60'000);
            h.call(std::nullopt);
            QCOMPARE(h.runs(), 2);
        });
        QTest::newRow("forced calls run, and join a running flight") << Scenario([](Harness &h) {
            h.call(std::nullopt);
            h.complete(0, true);
            const int asked = h.localChangeQuestions;
            const Result forced = h.call(std::nullopt, true);
            // A forced call runs whatever the answer would be, so it must not ask about local
            // changes. The second forced call finds the flight open and joins it, which keeps the
            // count at 2 instead of 3.
            QCOMPARE(h.localChangeQuestions, asked);
            const Result joined = h.call(std::nullopt, true);
            QCOMPARE(h.runs(), 2);
            h.complete(1, true);
            QCOMPARE(*forced, true);
            QCOMPARE(*joined, true);
        });
        QTest::newRow("revision 6 joins a flight of 5, then runs again") << Scenario([](Harness &h) {
            const Result five = h.call(5);
            const Result six = h.call(6);
            QCOMPARE(h.runs(), 1);
            // Ending the run for revision 5 answers the first caller only. The caller for 6 keeps
            // waiting while the coordinator starts run 1 for it by itself, and the end of the
            // first flight is reported before the start of the second.
            h.complete(0, true);
            QCOMPARE(*five, true);
            QCOMPARE(*six, std::nullopt);
            QCOMPARE(h.runs(), 2);
            h.complete(1, false);
            QCOMPARE(*six, false);
            QCOMPARE(h.events, (QStringList{kUp, kDown, kUp, kDown}));
        });
        QTest::newRow("a pending journal always runs") << Scenario([](Harness &h) {
            h.localChanges = true;
            h.call(5);
            h.complete(0, true);
            // Revision 5 was just fetched with success and would otherwise be answered without a
            // run.
            h.call(5);
            QCOMPARE(h.runs(), 2);
        });
        QTest::newRow("a failure keeps the older success") << Scenario([](Harness &h) {
            h.call(std::nullopt);
            h.complete(0, true);
            h.advance(std::chrono::seconds(10));
            const Result forced = h.call(std::nullopt, true);
            h.complete(1, false);
            QCOMPARE(*forced, false);
            // The failed forced run must not erase the success from 10 s before, which is still
            // within 30 s and answers this call without a third run.
            QCOMPARE(*h.call(std::nullopt), true);
            QCOMPARE(h.runs(), 2);
        });
        QTest::newRow("an account change drops the flight and ends it once") << Scenario([](Harness &h) {
            const Result a = h.call(5);
            const Result joined = h.call(5);
            // Calling for account B ends both waiting callers of A with false, cancels A's token
            // and starts a run of its own. Two callers shared the flight, but the events show a
            // single end for it.
            const Result b = h.call(std::nullopt, false, QStringLiteral("B"));
            QCOMPARE(*a, false);
            QCOMPARE(*joined, false);
            QVERIFY(h.tokens[0].isCancelled());
            QCOMPARE(h.refresh.knownRevision(UserDataKind::dictionary), std::nullopt);
            QCOMPARE(h.runs(), 2);
            QCOMPARE(h.events, (QStringList{kUp, kDown, kUp}));
            h.complete(0, true); // the dropped operation ends late: nothing of it is recorded
            QCOMPARE(h.events, (QStringList{kUp, kDown, kUp}));
            // Ending A's operation late must not mark B's flight as ended.
            QVERIFY(h.refresh.isRunning(UserDataKind::dictionary));
            h.complete(1, true);
            QCOMPARE(*b, true);
            QCOMPARE(h.events, (QStringList{kUp, kDown, kUp, kDown}));
        });
    }
    void scenarios()
    {
        QFETCH(Scenario, scenario);
        Harness harness;
        scenario(harness);
    }
};

VELOR_TEST(ContextRefreshTest)
#include "ContextRefreshTest.moc"
