#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

// Shared between the voice session and one audio-queue capture: audio stamped before `hostTime`
// carries the start chime and is not recorded. The first buffer at or after that time settles
// the gate; from then on everything passes. Host time is nanoseconds of the monotonic clock.
class ListenGate {
public:
    explicit ListenGate(std::uint64_t hostTime) : hostTime(hostTime) {}

    // The gate of a round whose start chime was issued at `roundStart` (Clock::shared() uptime
    // seconds): audio counts from the later of now and roundStart + 0.18 s (the chime) + 0.05 s.
    [[nodiscard]] static std::shared_ptr<ListenGate> forRoundStartingAt(double roundStart);

    std::mutex lock;
    std::uint64_t hostTime;
    bool settled = false;
};
