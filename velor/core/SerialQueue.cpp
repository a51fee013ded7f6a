/*
 * Runs queued jobs one at a time on a worker thread, lets callers wait for a job, and lets a
 * running job hold the queue for a while. async() feeds the deque that runLoop() empties; the
 * blocking calls wrap their job so that its end and its exception travel back through a shared
 * outcome. m_lock guards the queue's state, and a Pause has a lock of its own, taken second where
 * both are held. A caller blocking the GUI thread turns a scheduled pause into a plain sleep.
 */
#include "core/SerialQueue.h"

#include "platform/time/Scheduler.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#include <exception>
#include <pthread.h>

// The worker starts inside the initializer list, so m_thread must stay the last member declared:
// the lock, deque and flags are then built before runLoop() touches them.
SerialQueue::SerialQueue(QString name)
    : m_name(std::move(name))
    , m_thread([this] { runLoop(); })
{
}

SerialQueue::~SerialQueue()
{
    {
        // Setting the flag under the lock keeps the worker from missing it between testing its
        // condition and going to sleep.
        std::lock_guard locker(m_lock);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::async(std::function<void()> job)
{
    {
        std::lock_guard locker(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

struct SerialQueue::Pause {
    std::mutex lock;
    std::condition_variable wake;
    bool armed = false; // the scheduler holds the call that ends it
    bool fired = false;
    bool abandoned = false;
};

namespace {
bool onGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
} // namespace

void SerialQueue::sync(const std::function<void()> &job)
{
    (void)runAndWait(job, std::nullopt);
}

bool SerialQueue::syncWithin(std::chrono::milliseconds bound, std::function<void()> job)
{
    return runAndWait(std::move(job), bound);
}

bool SerialQueue::runAndWait(std::function<void()> job, std::optional<std::chrono::milliseconds> bound)
{
    // A GUI thread that waits here cannot run the scheduler a paused job waits on.
    const bool blocking = onGuiThread();
    if (blocking) {
        std::lock_guard locker(m_lock);
        ++m_blockingCallers;
        // A pause already under way is told here; one that starts later sees m_blockingCallers
        // instead.
        if (m_pause) {
            std::lock_guard pauseLocker(m_pause->lock);
            m_pause->abandoned = true;
            m_pause->wake.notify_all();
        }
    }
    // Lowers the count on every way out, including the timeout and the rethrow.
    struct Unblock {
        SerialQueue *queue;
        bool blocking;
        ~Unblock()
        {
            if (!blocking)
                return;
            std::lock_guard locker(queue->m_lock);
            --queue->m_blockingCallers;
        }
    } unblock{this, blocking};
    // Shared with the job: a bounded wait may end before it does.
    struct Outcome {
        std::mutex lock;
        std::condition_variable signal;
        bool done = false;
        std::exception_ptr failure;
    };
    auto outcome = std::make_shared<Outcome>();
    async([outcome, job = std::move(job)] {
        // Caught here rather than in runLoop(), so that a waiting caller gets the exception
        // instead of a log line.
        std::exception_ptr failure;
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard locker(outcome->lock);
        outcome->done = true;
        outcome->failure = failure;
        outcome->signal.notify_one();
    });
    std::unique_lock locker(outcome->lock);
    const auto done = [&outcome] { return outcome->done; };
    if (!bound)
        outcome->signal.wait(locker, done);
    else if (!outcome->signal.wait_for(locker, *bound, done))
        return false;
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    return true;
}

void SerialQueue::barrier()
{
    sync([] {});
}

void SerialQueue::pause(std::chrono::milliseconds delay)
{
    const auto deadline = std::chrono::steady_clock::now() + delay;
    auto pause = std::make_shared<Pause>();
    {
        std::lock_guard locker(m_lock);
        if (m_blockingCallers > 0)
            pause->abandoned = true;
        else
            m_pause = pause;
    }
    if (!pause->abandoned) {
        Scheduler::shared().after(delay, nullptr, [pause] {
            std::lock_guard locker(pause->lock);
            pause->fired = true;
            pause->wake.notify_all();
        });
        // The call may have fired before this point; the condition then holds at once and no
        // wakeup is lost.
        std::unique_lock locker(pause->lock);
        pause->armed = true;
        pause->wake.wait(locker, [&pause] { return pause->fired || pause->abandoned; });
    }
    bool fired = false;
    {
        std::lock_guard locker(m_lock);
        m_pause.reset();
    }
    {
        std::lock_guard locker(pause->lock);
        fired = pause->fired;
    }
    // A 500 ms pause abandoned after 200 ms sleeps the remaining 300 here, because the deadline
    // was taken at the start.
    if (!fired)
        std::this_thread::sleep_until(deadline);
}

bool SerialQueue::isQuiet() const
{
    std::lock_guard locker(m_lock);
    if (!m_running)
        return m_jobs.empty();
    // Jobs queued behind a paused one wait for the scheduler too.
    if (!m_pause)
        return false;
    // Quiet from the moment the call is armed until it fires (not until the job resumes).
    std::lock_guard pauseLocker(m_pause->lock);
    return m_pause->armed && !m_pause->fired && !m_pause->abandoned;
}

void SerialQueue::runLoop()
{
    // Thread names are limited to 15 bytes.
    pthread_setname_np(pthread_self(), m_name.left(15).toUtf8().constData());
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock locker(m_lock);
            m_wake.wait(locker, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // stopping and drained
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Set under the same lock as the pop, so isQuiet() cannot find an empty deque and no
            // running job just before this one starts.
            m_running = true;
        }
        try {
            job();
        } catch (const std::exception &e) {
            qWarning("SerialQueue %s: job failed: %s", qPrintable(m_name), e.what());
        } catch (...) {
            qWarning("SerialQueue %s: job failed", qPrintable(m_name));
        }
        // A sync() caller can be back before this point, since its job signals from inside itself;
        // isQuiet() may still say false for that moment.
        std::lock_guard locker(m_lock);
        m_running = false;
    }
}
