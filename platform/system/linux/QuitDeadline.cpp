#include "platform/system/QuitDeadline.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// What the watch reads from the pipe.
constexpr char kArm = 'a';
constexpr char kDisarm = 'd';

// Made once and kept for the life of the process: a signal handler may write to it at any time.
int pipeEnds[2] = {-1, -1};
std::atomic<bool> quitAsked{false};
std::atomic<int> boundMs{int(QuitDeadline::kQuitBound.count())};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

bool havePipe()
{
    static const bool made = ::pipe2(pipeEnds, O_CLOEXEC) == 0;
    return made;
}

void writeByte(char byte) noexcept
{
    ssize_t written = 0;
    do {
        written = ::write(pipeEnds[1], &byte, 1);
    } while (written < 0 && errno == EINTR);
}

// The next byte of the pipe within `timeoutMs` (-1: no bound); 0 at the bound. A pipe that fails
// reads as disarmed: no deadline rather than one that fires by mistake.
char readByte(int timeoutMs)
{
    pollfd watched{pipeEnds[0], POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0)
        return 0;
    char byte = kDisarm;
    ssize_t got = 0;
    do {
        got = ::read(pipeEnds[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
    return got == 1 ? byte : kDisarm;
}

void watch()
{
    pthread_setname_np(pthread_self(), "quit-deadline");
    if (readByte(-1) != kArm)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs.load());
    for (;;) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0)
            break;
        const char byte = readByte(int(remaining.count()));
        if (byte == kDisarm)
            return;
        if (byte == 0)
            break;
        // Another request to quit: the first one's deadline stands.
    }
    // Whatever holds the quit may hold the log's locks too: a plain write, then the end.
    static const char line[] = "quit: the quit passed its deadline, ending now\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, std::strlen(line));
    std::_Exit(EXIT_FAILURE);
}

} // namespace

struct QuitDeadline::Watch {
    std::thread thread;
};

QuitDeadline::QuitDeadline() : m_watch(std::make_shared<Watch>())
{
    if (!havePipe())
        return;
    quitAsked.store(false);
    boundMs.store(int(kQuitBound.count()));
    // Waiting from the start, so that arming needs nothing a signal handler may not do.
    m_watch->thread = std::thread(&watch);
}

QuitDeadline::~QuitDeadline()
{
    if (!m_watch->thread.joinable())
        return;
    writeByte(kDisarm);
    m_watch->thread.join();
}

void QuitDeadline::arm(std::chrono::milliseconds bound)
{
    if (!m_watch->thread.joinable() || quitAsked.exchange(true))
        return;
    boundMs.store(int(bound.count()));
    writeByte(kArm);
}

bool QuitDeadline::armFromSignal() noexcept
{
    const bool asked = quitAsked.exchange(true);
    if (!asked && pipeEnds[1] >= 0)
        writeByte(kArm);
    return asked;
}
