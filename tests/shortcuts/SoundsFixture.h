#pragma once

#include "core/SerialQueue.h"

#include "fakes/FakeTime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <chrono>
#include <initializer_list>
#include <thread>

// Fake time for work that runs on serial queues: time moves one scheduled call at a time, and
// only once every queue is quiet (idle, or paused on the scheduler), so a queue never misses a
// step of the clock.
namespace SoundsTime {

inline bool waitQuiet(std::initializer_list<SerialQueue *> queues)
{
    QDeadlineTimer deadline(std::chrono::seconds(20));
    for (;;) {
        QCoreApplication::processEvents();
        bool quiet = true;
        for (SerialQueue *queue : queues)
            quiet = quiet && queue->isQuiet();
        if (quiet) {
            // Work a queue posted to the GUI thread may queue more.
            QCoreApplication::processEvents();
            bool still = true;
            for (SerialQueue *queue : queues)
                still = still && queue->isQuiet();
            if (still)
                return true;
        }
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

inline void advance(FakeTimeScope &time, std::chrono::milliseconds by, std::initializer_list<SerialQueue *> queues)
{
    std::chrono::milliseconds elapsed{0};
    for (;;) {
        QVERIFY2(waitQuiet(queues), "a queue did not settle");
        const auto next = time.scheduler.nextDelay();
        if (!next || elapsed + *next > by)
            break;
        time.scheduler.advance(*next);
        elapsed += *next;
    }
    time.scheduler.advance(by - elapsed);
    QVERIFY2(waitQuiet(queues), "a queue did not settle");
}

} // namespace SoundsTime
