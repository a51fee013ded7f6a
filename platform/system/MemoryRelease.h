#pragma once

// Hands memory the process has freed back to the system. The allocator keeps freed memory for
// later allocations; after a large part of the process has gone (a closed window's scene), giving
// it back is what makes the process's resident memory fall. Any thread; costs a walk of the heap.
namespace MemoryRelease {

void returnFreedMemory();

// From now on buffers of half a megabyte and more are mapped on their own and go back to the
// system when freed, instead of staying resident in the arena of the thread that freed them (a
// window picture taken on a pooled thread leaves about 2 MB in each pooled thread's arena
// otherwise). Call once, first thing at start.
void returnLargeBuffersWhenFreed();

} // namespace MemoryRelease
