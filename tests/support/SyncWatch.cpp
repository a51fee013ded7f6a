#include "support/SyncWatch.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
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
std::atomic<qint64> slowedNs { 0 };
std::atomic<bool> held { false };
pthread_t guiThread;
std::mutex recordedLock;
std::vector<Recorded> recorded;

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What a slow disk, or one that never answers, makes the caller wait.
void waitAsTheDiskWould()
{
    while (held.load())
        std::this_thread::sleep_for(std::chrono::hours(1));
    if (const qint64 delay = slowedNs.load(); delay > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(delay));
}

void note(int fd, qint64 startNs)
{
    if (!watching.load())
        return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    const std::string path = length > 0 ? std::string(target, std::size_t(length)) : std::string();
    const bool gui = pthread_equal(pthread_self(), guiThread) != 0;
    std::lock_guard locker(recordedLock);
    recorded.push_back({ gui, path, startNs, steadyNs() });
}

template<typename Function> Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int synced(int fd, int (*real)(int))
{
    const int saved = errno;
    const qint64 start = steadyNs();
    waitAsTheDiskWould();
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

Slowed::Slowed(std::chrono::milliseconds delay)
{
    slowedNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(delay).count());
}

Slowed::~Slowed()
{
    slowedNs.store(0);
}

void holdForever()
{
    held.store(true);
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
