// Preloaded into the program (LD_PRELOAD) by the dictation road's slow-disk benchmark: every
// fsync() and fdatasync() of the process waits VELOR_SLOW_SYNC_MS milliseconds (100 by default)
// before it runs, as on a busy or slow disk, while the file VELOR_SLOW_SYNC_FLAG exists. When
// VELOR_SLOW_SYNC_LOG is set, each call appends a line to it once it returned: "g" for the
// program's GUI (main) thread or "w" for any other, "1" when it was slowed, the CLOCK_MONOTONIC
// time in nanoseconds and the path synced ("g 1 123456789 /home/…/history.sqlite-wal"), so the
// benchmark sees which thread waited for the disk, and when the recording was on it. Built without
// the sanitizers: it is loaded before the program.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

bool slowNow()
{
    const char *flag = std::getenv("VELOR_SLOW_SYNC_FLAG");
    struct stat status {};
    return flag && ::stat(flag, &status) == 0;
}

bool waitAsADiskWould()
{
    if (!slowNow())
        return false;
    const char *given = std::getenv("VELOR_SLOW_SYNC_MS");
    const long ms = given ? std::strtol(given, nullptr, 10) : 100;
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return true;
}

void record(int fd, bool slowed)
{
    const char *log = std::getenv("VELOR_SLOW_SYNC_LOG");
    if (!log)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    path[length > 0 ? length : 0] = '\0';
    const bool gui = ::syscall(SYS_gettid) == ::getpid();
    char line[PATH_MAX + 64];
    const int size = std::snprintf(line, sizeof line, "%c %d %lld %s\n", gui ? 'g' : 'w', slowed ? 1 : 0,
                                   static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, path);
    const int out = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
        (void)!::write(out, line, size > 0 && size < int(sizeof line) ? std::size_t(size) : std::size_t(0));
        ::close(out);
    }
}

template<typename Function>
Function real(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int synced(int fd, int (*next)(int))
{
    const int saved = errno;
    const bool slowed = waitAsADiskWould();
    errno = saved;
    const int result = next(fd);
    const int after = errno;
    record(fd, slowed);
    errno = after;
    return result;
}

} // namespace

extern "C" int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    return synced(fd, next);
}

extern "C" int fdatasync(int fd)
{
    static const auto next = real<int (*)(int)>("fdatasync");
    return synced(fd, next);
}
