#include "platform/system/MemoryRelease.h"

#include <QByteArray>
#include <QFile>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>

namespace MemoryRelease {

void returnFreedMemory()
{
    // glibc's allocator: the free pages of every arena, not only the top of the main heap.
    malloc_trim(0);
}

void releaseProgramPages()
{
    char program[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program);
    if (length <= 0 || length == sizeof program)
        return;
    const QByteArray programPath(program, length);

    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return;
    // A mapping's line "start-end perms offset device inode   path", then its counters, one a line.
    const QByteArray map = smaps.readAll();
    for (qsizetype at = map.indexOf(programPath); at >= 0; at = map.indexOf(programPath, at + programPath.size())) {
        const qsizetype lineStart = map.lastIndexOf('\n', at) + 1;
        const qsizetype lineEnd = at + programPath.size();
        if (lineEnd >= map.size() || map.at(lineEnd) != '\n' || map.at(at - 1) != ' ')
            continue;
        const QList<QByteArray> fields = map.sliced(lineStart, at - lineStart).simplified().split(' ');
        const QList<QByteArray> range = fields.value(0).split('-');
        const QByteArray perms = fields.value(1);
        if (range.size() != 2 || perms.size() < 2 || perms.at(1) == 'w')
            continue;
        // Pages the process wrote its own copy of (a debugger's breakpoints) would be lost. (File
        // pages counted dirty are the file cache's, not yet on the disk: those stay in the cache.)
        const qsizetype anonymous = map.indexOf("\nAnonymous:", lineEnd);
        if (anonymous < 0)
            continue;
        const qsizetype anonymousEnd = map.indexOf('\n', anonymous + 1);
        if (map.sliced(anonymous + 11, anonymousEnd - anonymous - 11).simplified() != "0 kB")
            continue;
        bool startOk = false;
        bool endOk = false;
        const quintptr start = range.at(0).toULongLong(&startOk, 16);
        const quintptr end = range.at(1).toULongLong(&endOk, 16);
        if (startOk && endOk && end > start)
            ::madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
    }
}

} // namespace MemoryRelease
