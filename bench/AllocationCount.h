#pragma once

// Every heap allocation of the benchmark program is counted, so a benchmark can prove that a
// loop made none: in the whole process (work handed to other threads) or on the asking thread
// (unaffected by what other threads do meanwhile).
namespace AllocationCount {
[[nodiscard]] long long total();
[[nodiscard]] long long onThisThread();
} // namespace AllocationCount
