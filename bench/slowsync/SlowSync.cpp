// Preloaded into the program (LD_PRELOAD) by the dictation road's slow-disk benchmark: every
// fsync() and fdatasync() of the process waits VELOR_SLOW_SYNC_MS milliseconds (100 by default)
// before it runs, as on a busy or slow disk, while the file VELOR_SLOW_SYNC_FLAG exists; each
// slowed call appends one byte to VELOR_SLOW_SYNC_COUNT when that is set, so the benchmark sees
// that the waits happened. Built without the sanitizers: it is loaded before the program.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool slowNow()
{
    const char *flag = std::getenv("VELOR_SLOW_SYNC_FLAG");
    struct stat status {};
    return flag && ::stat(flag, &status) == 0;
}

void waitAsADiskWould()
{
    const int saved = errno;
    if (slowNow()) {
        const char *given = std::getenv("VELOR_SLOW_SYNC_MS");
        const long ms = given ? std::strtol(given, nullptr, 10) : 100;
        timespec left{ms / 1000, (ms % 1000) * 1000000L};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
        if (const char *count = std::getenv("VELOR_SLOW_SYNC_COUNT")) {
            const int fd = ::open(count, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0) {
                (void)!::write(fd, "s", 1);
                ::close(fd);
            }
        }
    }
    errno = saved;
}

template<typename Function>
Function real(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    waitAsADiskWould();
    return next(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto next = real<int (*)(int)>("fdatasync");
    waitAsADiskWould();
    return next(fd);
}
