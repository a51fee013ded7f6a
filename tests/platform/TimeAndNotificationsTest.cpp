/*
 * Checks the schedulers and the notification center that timed and event-driven code builds on.
 * The fake scheduler runs its calls only when a test advances it and moves its fake clock along,
 * so order and times can be compared exactly. The timer scheduler and posts from other threads
 * need the real event loop, so those tests first check that nothing has run yet and then let the
 * loop turn with the QTRY macros. Most lambdas write to local variables by reference, so those
 * must outlive the calls.
 */
#include "platform/notifications/NotificationCenter.h"
#include "platform/time/Scheduler.h"

#include "fakes/FakeTime.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QThread>
#include <QTimer>
#include <QtTest>

#include <thread>

using namespace std::chrono_literals;

class TimeAndNotificationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Calls run in due order; calls due together run in the order they were scheduled; the clock
    // reads each call's due time while it runs.
    void fakeSchedulerOrder_data()
    {
        QTest::addColumn<QList<int>>("delays");
        QTest::addColumn<int>("advanceBy");
        QTest::addColumn<QList<int>>("expectedOrder");
        QTest::newRow("sorted by due time") << QList<int>{300, 100, 200} << 1000 << QList<int>{1, 2, 0};
        QTest::newRow("ties keep scheduling order") << QList<int>{100, 100, 50, 100} << 1000 << QList<int>{2, 0, 1, 3};
        // The window includes its end: the call due at 500 runs when advancing by 500, the one due
        // at 1001 stays pending.
        QTest::newRow("only what falls due") << QList<int>{100, 500, 1001} << 500 << QList<int>{0, 1};
        QTest::newRow("zero delay runs on advance(0)") << QList<int>{0, 10} << 0 << QList<int>{0};
    }

    void fakeSchedulerOrder()
    {
        QFETCH(QList<int>, delays);
        QFETCH(int, advanceBy);
        QFETCH(QList<int>, expectedOrder);
        FakeClock clock;
        FakeScheduler scheduler(clock);
        const qint64 start = clock.uptimeMs();
        QList<int> order;
        for (int i = 0; i < delays.size(); ++i) {
            scheduler.after(std::chrono::milliseconds(delays[i]), nullptr, [&, i] {
                order.append(i);
                // The clock must read the call's own due time and not the end of the window: the
                // call with delay 100 sees 100 although the advance goes to 1000. A failure here
                // leaves only the lambda, so the order is still compared below.
                QCOMPARE(clock.uptimeMs() - start, qint64(delays[i]));
            });
        }
        QCOMPARE(order, QList<int>());
        scheduler.advance(std::chrono::milliseconds(advanceBy));
        QCOMPARE(order, expectedOrder);
        // The clock goes on to the end of the window after the last call has run.
        QCOMPARE(clock.uptimeMs() - start, qint64(advanceBy));
    }

    void fakeSchedulerCancelRepeatAndContext()
    {
        FakeClock clock;
        FakeScheduler scheduler(clock);
        int ticks = 0;
        int cancelledRuns = 0;
        int contextRuns = 0;
        auto repeating = scheduler.every(100ms, nullptr, [&] { ++ticks; });
        auto cancelled = scheduler.after(50ms, nullptr, [&] { ++cancelledRuns; });
        cancelled.cancel();
        {
            QObject context;
            // The context is destroyed at the end of this block, before time moves, so the call
            // must be dropped with it.
            scheduler.after(10ms, &context, [&] { ++contextRuns; });
        }
        // A call scheduled by a call inside the window runs in the same advance.
        int chained = 0;
        // The outer call runs at 100 and schedules the inner one for 200, still inside the window
        // of 350.
        scheduler.after(100ms, nullptr, [&] { scheduler.after(100ms, nullptr, [&] { ++chained; }); });
        scheduler.advance(350ms);
        // Due at 100, 200 and 300; the next would come at 400, past the window.
        QCOMPARE(ticks, 3);
        QCOMPARE(cancelledRuns, 0);
        QCOMPARE(contextRuns, 0);
        QCOMPARE(chained, 1);
        QVERIFY(repeating.isActive());
        repeating.cancel();
        scheduler.advance(1000ms);
        QCOMPARE(ticks, 3);
        QVERIFY(!cancelled.isActive());
    }

    void timerSchedulerRunsOnTheEventLoop()
    {
        TimerScheduler scheduler;
        bool ran = false;
        scheduler.after(0ms, nullptr, [&] { ran = true; });
        QVERIFY(!ran); // never synchronously
        QTRY_VERIFY(ran);
        int ticks = 0;
        auto call = scheduler.every(5ms, nullptr, [&] { ++ticks; });
        QTRY_VERIFY(ticks >= 2);
        call.cancel();
        const int seen = ticks;
        // Long enough for several more ticks of 5 ms, had the cancel not stopped them.
        QTest::qWait(30);
        QCOMPARE(ticks, seen);
    }

    // A cancelled call's timer goes at once, not when it would have fired, whichever thread
    // scheduled and cancelled it: a call renewed on every use must not pile up pending timers.
    void cancelledCallsLeaveNoTimer_data()
    {
        QTest::addColumn<bool>("fromWorker");
        QTest::newRow("gui thread") << false;
        QTest::newRow("worker threads") << true;
    }
    void cancelledCallsLeaveNoTimer()
    {
        QFETCH(bool, fromWorker);
        TimerScheduler scheduler;
        // Counts the timers that are direct children of the application object, which is where the
        // scheduler's timers show up. Others may exist already, so the tests compare with the
        // count taken before.
        const auto timers = [] { return QCoreApplication::instance()->findChildren<QTimer *>(Qt::FindDirectChildrenOnly).size(); };
        const qsizetype before = timers();
        bool ran = false;
        QList<ScheduledCall> calls;
        const auto schedule = [&] {
            for (int i = 0; i < 20; ++i)
                calls.append(scheduler.after(10min, nullptr, [&] { ran = true; }));
        };
        const auto cancel = [&] {
            for (ScheduledCall &call : calls)
                call.cancel();
        };
        if (fromWorker) {
            // Joining before going on keeps the list of calls from being used by two threads at
            // once.
            std::thread(schedule).join();
            QTRY_COMPARE(timers(), before + 20); // armed on the GUI thread
            std::thread(cancel).join();
        } else {
            schedule();
            // On the GUI thread the timers exist as soon as the calls are scheduled, so no retry
            // is needed.
            QCOMPARE(timers(), before + 20);
            cancel();
        }
        // The calls are due in ten minutes, so a timer that went away only on firing would fail
        // here.
        QTRY_COMPARE(timers(), before);
        QVERIFY(!ran);
        for (const ScheduledCall &call : std::as_const(calls))
            QVERIFY(!call.isActive());
    }

    void notificationsFilterByNameAndSender()
    {
        NotificationCenter center;
        QObject sender;
        QStringList seen;
        center.addObserver(QStringLiteral("a"), nullptr, [&](const Notification &n) { seen << QStringLiteral("a:") + n.userInfo.value(QStringLiteral("v")).toString(); });
        center.addObserver(QString(), nullptr, [&](const Notification &n) { seen << QStringLiteral("any:") + n.name; });
        center.addObserver(QStringLiteral("a"), nullptr, [&](const Notification &) { seen << QStringLiteral("from-sender"); }, &sender);
        center.post(QStringLiteral("a"), nullptr, {{QStringLiteral("v"), 1}});
        center.post(QStringLiteral("b"), &sender);
        center.post(QStringLiteral("a"), &sender, {{QStringLiteral("v"), 2}});
        // The first post has no sender, so the observer bound to one stays silent; "b" reaches
        // only the observer without a name; the last post reaches all three, in the order they
        // were added.
        QCOMPARE(seen, (QStringList{QStringLiteral("a:1"), QStringLiteral("any:a"), QStringLiteral("any:b"),
                                    QStringLiteral("a:2"), QStringLiteral("any:a"), QStringLiteral("from-sender")}));
    }

    void observationEndsWithContextOrToken()
    {
        NotificationCenter center;
        int calls = 0;
        {
            QObject context;
            center.addObserver(QStringLiteral("n"), &context, [&](const Notification &) { ++calls; });
            center.post(QStringLiteral("n"));
        }
        {
            // The observation owns the registration and ends it with this block, without any
            // context object.
            NotificationObservation observation(center, center.addObserver(QStringLiteral("n"), nullptr, [&](const Notification &) { ++calls; }));
            center.post(QStringLiteral("n"));
        }
        center.post(QStringLiteral("n"));
        // One call from each block. The last post finds neither observer left.
        QCOMPARE(calls, 2);
    }

    void postsFromOtherThreadsArriveOnTheGuiThread()
    {
        NotificationCenter center;
        QList<QThread *> threads;
        int calls = 0;
        center.addObserver(QStringLiteral("n"), nullptr, [&](const Notification &) {
            threads.append(QThread::currentThread());
            ++calls;
        });
        std::thread worker([&] { center.post(QStringLiteral("n")); });
        worker.join();
        // The worker has finished, but this thread has not returned to its event loop, so the
        // delivery is still waiting there.
        QCOMPARE(calls, 0); // queued, not yet delivered
        QTRY_COMPARE(calls, 1);
        QCOMPARE(threads.first(), QCoreApplication::instance()->thread());
    }
};

VELOR_TEST(TimeAndNotificationsTest)
#include "TimeAndNotificationsTest.moc"
