/*
 * Exercises the coroutine helpers on a fake clock and the serial queue on the real one. A
 * FakeTimeScope comes before the first sleep, the sleeping tasks then wait for time.advance(), and
 * runTask() takes the result or throws what the task threw. The queue tests have no fake clock:
 * they call barrier(), or destroy the queue, before they read what its jobs wrote.
 */
#include "core/Async.h"
#include "core/SerialQueue.h"

#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QtTest>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Parameters are taken by value because a coroutine keeps its own copies across the suspension,
// while a reference could outlive what it points to.
QCoro::Task<int> sleepyValue(int value, std::chrono::milliseconds delay, CancelToken token = {})
{
    co_await Async::sleepFor(delay, token);
    co_return value;
}

QCoro::Task<QString> sleepyText(QString text, std::chrono::milliseconds delay)
{
    co_await Async::sleepFor(delay);
    co_return text;
}

// Throws only after a sleep, so that several waiters can join before the failure comes.
QCoro::Task<int> failing()
{
    co_await Async::sleepFor(10ms);
    throw std::runtime_error("boom");
}

} // namespace

class AsyncTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sleepRunsOnTheFakeClock()
    {
        FakeTimeScope time;
        // A QCoro task runs up to its first suspension when it is called, so the 500 ms count from
        // this line.
        auto task = sleepyValue(7, 500ms);
        time.advance(499ms);
        QVERIFY(!task.isReady());
        time.advance(1ms);
        QVERIFY(task.isReady());
        QCOMPARE(TestHelpers::runTask(std::move(task)), 7);
    }

    // Cancelling a sleeping task ends it with CancelledError at once, not when the sleep is over.
    void cancellingASleepingTask_data()
    {
        QTest::addColumn<bool>("cancelBeforeStart");
        QTest::newRow("while sleeping") << false;
        QTest::newRow("before it starts") << true;
    }

    void cancellingASleepingTask()
    {
        QFETCH(bool, cancelBeforeStart);
        FakeTimeScope time;
        CancelSource source;
        if (cancelBeforeStart)
            source.cancel();
        auto task = sleepyValue(1, 60s, source.token());
        // In the second row the source is cancelled already and this changes nothing; the task was
        // then started with a cancelled token.
        source.cancel();
        TestHelpers::processEvents();
        // The clock was never moved, so the sleep of 60 s cannot have ended by itself.
        QVERIFY(task.isReady());
        QVERIFY_THROWS_EXCEPTION(CancelledError, TestHelpers::runTask(std::move(task)));
        // The cancelled sleep also has to take its timer out of the scheduler.
        QCOMPARE(time.scheduler.pendingCount(), 0);
    }

    void linkedTokensAndRegistrations()
    {
        CancelSource parent;
        CancelSource child(parent.token());
        int calls = 0;
        // The returned object holds the registration, so it has to be kept; as a discarded
        // temporary it would end at once.
        auto kept = child.token().onCancel([&] { ++calls; });
        {
            // Gone at the end of this block, before the cancel. If it still counted, the total
            // below would be 101 and not 1.
            auto dropped = child.token().onCancel([&] { calls += 100; });
        }
        parent.cancel();
        QVERIFY(child.isCancelled());
        QCOMPARE(calls, 1);
        child.cancel(); // idempotent
        QCOMPARE(calls, 1);
        // Registering on a cancelled token runs at once.
        auto late = child.token().onCancel([&] { ++calls; });
        QCOMPARE(calls, 2);
        QVERIFY(!CancelToken().isCancelled());
    }

    // Several waiters share one flight: the work runs once, everyone gets its outcome.
    void oneFlightManyWaiters()
    {
        FakeTimeScope time;
        Async::SharedFlight<int> flight;
        int starts = 0;
        // Not a coroutine itself but a function that returns one, so the counter rises at the
        // moment the flight calls it.
        auto start = [&]() -> QCoro::Task<int> {
            ++starts;
            return sleepyValue(42, 100ms);
        };
        auto a = flight.run(start);
        auto b = flight.run(start);
        auto c = flight.run(start);
        QVERIFY(flight.isRunning());
        // One step of the clock is enough for all three, because they wait for the same sleep.
        time.advance(100ms);
        QCOMPARE(TestHelpers::runTask(std::move(a)), 42);
        QCOMPARE(TestHelpers::runTask(std::move(b)), 42);
        QCOMPARE(TestHelpers::runTask(std::move(c)), 42);
        QCOMPARE(starts, 1);
        QVERIFY(!flight.isRunning());
        // After it landed, the next run starts a new flight.
        auto d = flight.run(start);
        time.advance(100ms);
        QCOMPARE(TestHelpers::runTask(std::move(d)), 42);
        QCOMPARE(starts, 2);
    }

    // A value that moves: each waiter gets all of it, not what an earlier waiter left.
    void everyWaiterGetsTheWholeValue()
    {
        FakeTimeScope time;
        Async::SharedFlight<QString> flight;
        // A QString, since moving an int leaves the source as it was and could not show an emptied
        // value.
        const auto start = [] { return sleepyText(QStringLiteral("the whole value"), 10ms); };
        auto a = flight.run(start);
        auto b = flight.run(start);
        time.advance(10ms);
        QCOMPARE(TestHelpers::runTask(std::move(a)), QStringLiteral("the whole value"));
        QCOMPARE(TestHelpers::runTask(std::move(b)), QStringLiteral("the whole value"));
    }

    void oneFlightSharesItsFailure()
    {
        FakeTimeScope time;
        Async::SharedFlight<int> flight;
        auto a = flight.run(failing);
        auto b = flight.run(failing);
        time.advance(10ms);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TestHelpers::runTask(std::move(a)));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TestHelpers::runTask(std::move(b)));
    }

    void spawnCatchesAndLogs()
    {
        FakeTimeScope time;
        TestHelpers::LogCapture logs;
        // Nobody awaits a spawned task, so the log is the only place its exception can appear. The
        // capture has to exist before that.
        Async::spawn(failing(), "test-failing");
        time.advance(10ms);
        QVERIFY(logs.contains(QStringLiteral("TASK failed what=test-failing error=boom")));
    }

    void serialQueueKeepsOrderAndBarrier()
    {
        SerialQueue queue(QStringLiteral("test-queue"));
        // A plain vector is enough: the jobs run one after the other, and the test reads it only
        // after the barrier.
        std::vector<int> order;
        std::atomic<bool> onQueue{true};
        for (int i = 0; i < 1000; ++i) {
            queue.async([&, i] {
                order.push_back(i);
                // The flag is only ever cleared, so a single job off the queue is still visible
                // after a thousand.
                if (!queue.isCurrent())
                    onQueue = false;
            });
        }
        queue.barrier();
        QCOMPARE(int(order.size()), 1000);
        QVERIFY(std::is_sorted(order.begin(), order.end()));
        QVERIFY(onQueue.load());
        // An exception in a job run with sync() reaches the caller.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, queue.sync([] { throw std::runtime_error("x"); }));
        // Declared outside the block so that it outlives the queue whose jobs count it up.
        int late = 0;
        {
            SerialQueue draining(QStringLiteral("draining"));
            for (int i = 0; i < 10; ++i)
                draining.async([&] { ++late; });
        } // destruction drains
        QCOMPARE(late, 10);
    }

    // A bounded wait gives up on a job that outlasts it; the job still runs, with what it owns.
    void serialQueueBoundedSync()
    {
        SerialQueue queue(QStringLiteral("test-bounded"));
        // Declared after the queue and so destroyed first. If a check fails early, the broken
        // promise ends the wait in the job, and the queue can finish.
        auto release = std::make_shared<std::promise<void>>();
        auto ran = std::make_shared<std::atomic<bool>>(false);
        // The job waits at the gate, so 50 ms pass and the result is false. It captures shared
        // state by value because it goes on after this call has returned.
        QVERIFY(!queue.syncWithin(50ms, [gate = release->get_future().share(), ran] {
            gate.wait();
            *ran = true;
        }));
        QVERIFY(!ran->load());
        release->set_value();
        // The released job is still in the queue; the barrier waits for it before the flag is
        // read.
        queue.barrier();
        QVERIFY(ran->load());
        QVERIFY(queue.syncWithin(60s, [] {}));
        // An exception within the limit is passed on and not reported as a timeout.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)queue.syncWithin(60s, [] { throw std::runtime_error("x"); }));
    }
};

VELOR_TEST(AsyncTest)
#include "AsyncTest.moc"
