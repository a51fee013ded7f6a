#pragma once

// Every heap allocation of the benchmark program is counted, so a benchmark can prove that a
// loop made none: in the whole process (work handed to other threads) or on the asking thread
// (unaffected by what other threads do meanwhile).
namespace AllocationCount {
[[nodiscard]] long long total();
[[nodiscard]] long long onThisThread();
// Every block taken from the C heap on this thread (malloc, calloc, realloc; what Qt's containers
// and the operator new above take), where the heap can be watched: not in a sanitised build, whose
// runtime owns the heap (there it counts operator new alone).
[[nodiscard]] long long heapOnThisThread();
[[nodiscard]] bool watchesTheHeap();
} // namespace AllocationCount
