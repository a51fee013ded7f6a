#pragma once

#include <QDateTime>

#include <chrono>

// Where logic code takes time from: the wall clock ("now", dates) and the monotonic uptime
// (durations, time-outs, press lengths). Real: the system clocks. Tests: FakeClock, moved by hand.
class Clock {
public:
    virtual ~Clock() = default;

    // Wall time, milliseconds since 1970-01-01 UTC.
    [[nodiscard]] virtual qint64 nowMs() const = 0;
    // Monotonic time since an arbitrary origin; never goes back.
    [[nodiscard]] virtual std::chrono::nanoseconds uptime() const = 0;

    [[nodiscard]] QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC); }
    [[nodiscard]] double nowSecondsSince1970() const { return double(nowMs()) / 1000.0; }
    [[nodiscard]] qint64 uptimeMs() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(uptime()).count();
    }
    [[nodiscard]] double uptimeSeconds() const { return std::chrono::duration<double>(uptime()).count(); }

    // The process-wide clock: the system clock unless a test installed another.
    [[nodiscard]] static Clock &shared();
    static void setShared(Clock *clock);
};

// The system clocks.
class SystemClock final : public Clock {
public:
    [[nodiscard]] qint64 nowMs() const override;
    [[nodiscard]] std::chrono::nanoseconds uptime() const override;
};
