#include "core/SerialQueue.h"

#include <QtGlobal>

#include <exception>
#include <pthread.h>

SerialQueue::SerialQueue(QString name)
    : m_name(std::move(name))
    , m_thread([this] { runLoop(); })
{
}

SerialQueue::~SerialQueue()
{
    {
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

void SerialQueue::sync(const std::function<void()> &job)
{
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    std::exception_ptr failure;
    async([&] {
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard locker(doneLock);
        done = true;
        doneSignal.notify_one();
    });
    std::unique_lock locker(doneLock);
    doneSignal.wait(locker, [&] { return done; });
    if (failure)
        std::rethrow_exception(failure);
}

void SerialQueue::barrier()
{
    sync([] {});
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
        }
        try {
            job();
        } catch (const std::exception &e) {
            qWarning("SerialQueue %s: job failed: %s", qPrintable(m_name), e.what());
        } catch (...) {
            qWarning("SerialQueue %s: job failed", qPrintable(m_name));
        }
    }
}
