/*
 * Stands in for fsync() and fdatasync() throughout the executable: each call stamps a start time,
 * passes through delay(), goes on to the next definition of the function and is then noted. Two
 * separate states steer this. A Scope switches on the recording, whose list is filled by the
 * syncing threads and emptied by take(). Slowdown and Hold set the Holding that delay() reads,
 * whether or not a Scope exists.
 */
#include "support/SyncWatch.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

namespace {

struct Recorded {
    bool onGuiThread;
    std::string path;
    qint64 startNs;
    qint64 endNs;
};

std::atomic<bool> watching { false };
pthread_t guiThread;
std::mutex recordedLock;
std::vector<Recorded> recorded;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void note(int fd, qint64 startNs)
{
    // Read only after the real call has returned, so a sync that began before the Scope but
    // returns during it is recorded too.
    if (!watching.load())
        return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    // readlink() writes no terminating zero, so the string is built from the returned length. If
    // it fails (-1), the sync is still recorded, with an empty path.
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    const std::string path = length > 0 ? std::string(target, std::size_t(length)) : std::string();
    const bool gui = pthread_equal(pthread_self(), guiThread) != 0;
    std::lock_guard locker(recordedLock);
    recorded.push_back({ gui, path, startNs, steadyNs() });
}

// Made once and never destroyed: a writer thread may still sync while the process exits.
struct Holding {
    std::atomic<qint64> slowdownMs{0};
    std::mutex lock;
    std::condition_variable released;
    bool holding = false;
    std::chrono::milliseconds bound{0};
    int waiting = 0;
    bool heldTooLong = false;
};

Holding &holding()
{
    static Holding &state = *new Holding;
    return state;
}

void delay()
{
    Holding &state = holding();
    // Slept before the lock is taken, so slowed syncs wait side by side and do not block Hold's
    // methods.
    if (const qint64 slowdown = state.slowdownMs.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(slowdown));
    std::unique_lock locker(state.lock);
    if (!state.holding)
        return;
    ++state.waiting;
    // The lock is given up during the wait, which lets release() and waiting() in. With a bound of
    // 200 ms and no release, this returns false after 200 ms and the sync goes on.
    if (!state.released.wait_for(locker, state.bound, [&] { return !state.holding; }))
        state.heldTooLong = true;
    --state.waiting;
}

template<typename Function> Function next(const char *name)
{
    // RTLD_NEXT searches behind this object; calling fsync() by name would come straight back
    // here.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// Stamped from before the wait a slow or held disk makes to the call's return.
int synced(int fd, int (*real)(int))
{
    const int saved = errno;
    const qint64 start = steadyNs();
    delay();
    // The real call starts with the caller's errno, and the caller later gets what that call left,
    // not what note() did to it.
    errno = saved;
    const int result = real(fd);
    const int after = errno;
    note(fd, start);
    errno = after;
    return result;
}

} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    return synced(fd, real);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    return synced(fd, real);
}

namespace SyncWatch {

Scope::Scope()
{
    {
        std::lock_guard locker(recordedLock);
        recorded.clear();
    }
    // Set before watching turns true, so a note() that sees the flag finds the thread already in
    // place.
    guiThread = pthread_self();
    watching.store(true);
}

Scope::~Scope()
{
    watching.store(false);
    std::lock_guard locker(recordedLock);
    recorded.clear();
}

QList<Sync> Scope::take()
{
    std::lock_guard locker(recordedLock);
    QList<Sync> syncs;
    for (const Recorded &sync : recorded)
        syncs.append({ sync.onGuiThread, QFile::decodeName(QByteArray::fromStdString(sync.path)), sync.startNs, sync.endNs });
    recorded.clear();
    return syncs;
}

Slowdown::Slowdown(std::chrono::milliseconds each) { holding().slowdownMs.store(each.count()); }

Slowdown::~Slowdown() { holding().slowdownMs.store(0); }

Hold::Hold(std::chrono::milliseconds bound)
{
    Holding &state = holding();
    std::lock_guard locker(state.lock);
    state.holding = true;
    state.bound = bound;
    // Reset only here, so the answer can still be read after release().
    state.heldTooLong = false;
}

// Repeating a release() already made by hand changes nothing.
Hold::~Hold() { release(); }

void Hold::release()
{
    Holding &state = holding();
    {
        std::lock_guard locker(state.lock);
        state.holding = false;
    }
    state.released.notify_all();
}

int Hold::waiting() const
{
    Holding &state = holding();
    std::lock_guard locker(state.lock);
    return state.waiting;
}

bool Hold::heldTooLong() const
{
    Holding &state = holding();
    std::lock_guard locker(state.lock);
    return state.heldTooLong;
}

qint64 nowNs()
{
    return steadyNs();
}

QStringList pathsOnGuiThread(const QList<Sync> &syncs)
{
    QStringList paths;
    for (const Sync &sync : syncs) {
        if (sync.onGuiThread)
            paths.append(sync.path);
    }
    return paths;
}

int offGuiThread(const QList<Sync> &syncs)
{
    return int(std::count_if(syncs.begin(), syncs.end(), [](const Sync &sync) { return !sync.onGuiThread; }));
}

} // namespace SyncWatch
