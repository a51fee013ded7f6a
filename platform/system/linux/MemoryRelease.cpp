#include "platform/system/MemoryRelease.h"

#include <malloc.h>

namespace MemoryRelease {

void returnFreedMemory()
{
    // glibc's allocator: the free pages of every arena, not only the top of the main heap.
    malloc_trim(0);
}

} // namespace MemoryRelease
