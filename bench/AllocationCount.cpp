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
