#include "platform/system/QuitDeadline.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

struct QuitDeadline::Watch {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread thread;
};

QuitDeadline::QuitDeadline() : m_watch(std::make_shared<Watch>()) {}

QuitDeadline::~QuitDeadline()
{
    {
        std::lock_guard guard(m_watch->lock);
        m_watch->done = true;
    }
    m_watch->ended.notify_all();
    if (m_watch->thread.joinable())
        m_watch->thread.join();
}

void QuitDeadline::arm(std::chrono::milliseconds bound)
{
    if (m_watch->thread.joinable())
        return;
    m_watch->thread = std::thread([watch = m_watch, bound] {
        pthread_setname_np(pthread_self(), "quit-deadline");
        std::unique_lock guard(watch->lock);
        if (watch->ended.wait_for(guard, bound, [&watch] { return watch->done; }))
            return;
        // Whatever holds the teardown may hold the log's locks too: a plain write, then the end.
        static const char line[] = "quit: the teardown passed its deadline, ending now\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, std::strlen(line));
        std::_Exit(EXIT_FAILURE);
    });
}
