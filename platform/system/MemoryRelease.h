#pragma once

// Hands memory the process no longer uses back to the system. After a large part of the process
// has gone (a closed window's scene), this is what makes its resident memory fall. Any thread.
namespace MemoryRelease {

// The allocator keeps freed memory for later allocations: this gives its free pages back. Costs a
// walk of the heap.
void returnFreedMemory();

// The program's own code and read-only data stay mapped in the process once run, long after the
// work that ran them (the main window's pages) is over. This unmaps those pages from the process;
// they stay in the system's file cache, and the first use of each maps it again at the cost of a
// minor fault. Pages the process has a private copy of are kept. Costs a read of the process's
// memory map.
void releaseProgramPages();

} // namespace MemoryRelease
