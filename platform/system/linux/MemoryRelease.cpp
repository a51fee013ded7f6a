#include "platform/system/MemoryRelease.h"

#include <malloc.h>

namespace MemoryRelease {

void returnFreedMemory()
{
    // glibc's allocator: the free pages of every arena, not only the top of the main heap.
    malloc_trim(0);
}

void returnLargeBuffersWhenFreed()
{
    // glibc raises its mmap threshold after the first large free and then serves large buffers
    // from the arenas; a fixed threshold keeps them out.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);
}

} // namespace MemoryRelease
