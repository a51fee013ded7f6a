#pragma once

// Hands memory the process has freed back to the system. The allocator keeps freed memory for
// later allocations; after a large part of the process has gone (a closed window's scene), giving
// it back is what makes the process's resident memory fall. Any thread; costs a walk of the heap.
namespace MemoryRelease {

void returnFreedMemory();

} // namespace MemoryRelease
