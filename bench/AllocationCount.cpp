#include "AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> allocations{0};
thread_local long long threadAllocations = 0;
} // namespace

long long AllocationCount::total()
{
    return allocations.load();
}

long long AllocationCount::onThisThread()
{
    return threadAllocations;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VELOR_HEAP_OWNED_BY_SANITIZER 1
#endif
#endif

#ifndef VELOR_HEAP_OWNED_BY_SANITIZER
namespace {
thread_local long long threadHeapBlocks = 0;
} // namespace

// The C library's own entry points: these wrappers count and hand on.
extern "C" void *__libc_malloc(std::size_t size);
extern "C" void *__libc_calloc(std::size_t count, std::size_t size);
extern "C" void *__libc_realloc(void *memory, std::size_t size);

extern "C" void *malloc(std::size_t size)
{
    ++threadHeapBlocks;
    return __libc_malloc(size);
}
extern "C" void *calloc(std::size_t count, std::size_t size)
{
    ++threadHeapBlocks;
    return __libc_calloc(count, size);
}
extern "C" void *realloc(void *memory, std::size_t size)
{
    ++threadHeapBlocks;
    return __libc_realloc(memory, size);
}

long long AllocationCount::heapOnThisThread()
{
    return threadHeapBlocks;
}
bool AllocationCount::watchesTheHeap()
{
    return true;
}
#else
long long AllocationCount::heapOnThisThread()
{
    return threadAllocations;
}
bool AllocationCount::watchesTheHeap()
{
    return false;
}
#endif

void *operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    ++threadAllocations;
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
// The nothrow form too (std::stable_sort takes its buffer from it): left to the runtime, its
// memory would come back through the free() above, which the address sanitizer reports as an
// alloc-dealloc mismatch.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    ++threadAllocations;
    return std::malloc(size ? size : 1);
}
void operator delete(void *memory, const std::nothrow_t &) noexcept { std::free(memory); }
