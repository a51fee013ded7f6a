#pragma once

#include "core/SerialQueue.h"
#include "platform/time/Scheduler.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

// A sound the interaction-sound output can play: the silent keep-alive of the running engine, or
// one chime. Implemented by the engine player and by test doubles.
class InteractionSoundPlaying {
public:
    virtual ~InteractionSoundPlaying() = default;
    [[nodiscard]] virtual bool isActive() = 0;
    // True when it started.
    virtual bool play(bool looping, float volume) = 0;
    virtual void stop() = 0;
};

// The start, stop and cancel chimes of a voice round. The output is kept warm (a playback stream
// running on the default output) while the user works with Velor, so a chime sounds at once,
// and released after a while without use, while the user is away, while the machine or its
// screens sleep, and after output changes. Every field lives on one serial queue.
class InteractionSoundOutput : public std::enable_shared_from_this<InteractionSoundOutput> {
public:
    enum class Kind { start, stop, cancel };
    enum class Player { silence, start, stop, cancel };
    enum class SuspendReason { systemSleep, screensAsleep, sessionInactive };

    static QString name(Kind kind);
    static QString name(Player player);
    static Player playerFor(Kind kind) { return Player(int(kind) + 1); }
    static float level(Player player);

    // Made by the caller per chime request; cancelling it (any thread) drops or cuts off the chime.
    class PlaybackTicket {
    public:
        void cancel()
        {
            std::lock_guard locker(m_lock);
            m_cancelled = true;
        }
        [[nodiscard]] bool isCancelled() const
        {
            std::lock_guard locker(m_lock);
            return m_cancelled;
        }

    private:
        mutable std::mutex m_lock;
        bool m_cancelled = false;
    };

    // Keeping the output warm past the lease while the user is at the machine (seconds).
    struct Presence {
        double awaySeconds = 60;
        double heldCheckSeconds = 10;
        double awayCheckSeconds = 1;
        double maxSinceUseSeconds = 28800;
        std::function<double()> userIdleSeconds;
        std::function<bool()> outputEligible;
    };

    struct Configuration {
        std::function<std::shared_ptr<InteractionSoundPlaying>(Player)> makePlayer;
        bool observesDevices = true;
        double idleReleaseSeconds = 600;
        double deviceChangeSettleSeconds = 0.3;
        std::function<std::optional<std::uint32_t>()> currentOutputDevice;
        std::optional<Presence> presence;
    };

    // The process's instance: engine players, device listeners and presence on the desktop.
    static std::shared_ptr<InteractionSoundOutput> shared();
    static Configuration defaultConfiguration();
    static std::shared_ptr<InteractionSoundOutput> create(Configuration configuration);

    // Any thread; the work runs on the queue in submission order.
    void setEnabled(bool on);
    void setSuspended(bool suspended, SuspendReason reason);
    void prewarm();
    void setInUse(bool active);
    // `completion` runs on the queue exactly once per request; `sounding` before it, only when
    // the chime started and the ticket was not cancelled.
    void play(Kind kind, std::shared_ptr<PlaybackTicket> ticket = {}, std::function<void()> completion = {},
              std::function<void()> sounding = {});
    // On the queue only (the quit runs it there with a bounded wait). Final.
    void terminate();
    // Returns once every piece of work submitted before it has run.
    QCoro::Task<> settled();
    void resumeWhenSettled(std::function<void()> resume);

    SerialQueue &queue() { return m_queue; }

    // Queue-confined state, for tests (read on the queue).
    struct Snapshot {
        bool enabled = false;
        bool terminated = false;
        bool inUse = false;
        bool leasePending = false;
        bool inPresence = false;
        bool releasedForAway = false;
        std::size_t deviceListeners = 0;
        std::optional<std::uint32_t> warmedDevice;
        std::size_t players = 0;
    };
    [[nodiscard]] Snapshot snapshot();

    explicit InteractionSoundOutput(Configuration configuration);
    ~InteractionSoundOutput();

private:
    struct WorkItem {
        std::uint64_t id = 0;
    };
    void playOnQueue(Kind kind, const std::shared_ptr<PlaybackTicket> &ticket, const std::function<void()> &completion,
                     const std::function<void()> &sounding);
    std::shared_ptr<InteractionSoundPlaying> player(Player key);
    void markUse();
    void warmIfNeeded();
    void warm();
    void release();
    void armLease(double seconds);
    void cancelLease();
    void leaseExpired(std::uint64_t id);
    void checkPresence();
    void releaseForPresence(const char *reason);
    void installDeviceListeners();
    void deviceChanged();
    void handleDeviceChange(std::uint64_t id);
    bool canWarm() const;
    double now() const;
    ScheduledCall afterOnQueue(double seconds, std::function<void(InteractionSoundOutput &)> work);

    Configuration m_config;
    SerialQueue m_queue;
    std::map<Player, std::shared_ptr<InteractionSoundPlaying>> m_players;
    bool m_enabled = false;
    std::set<SuspendReason> m_suspendReasons;
    bool m_terminated = false;
    bool m_inUse = false;
    std::optional<std::uint64_t> m_leaseExpiry; // id of the pending lease work item
    ScheduledCall m_leaseCall;                  // its timer, cancelled when the lease is re-armed or dropped
    std::vector<std::uint64_t> m_deviceListeners;
    std::optional<std::uint64_t> m_pendingDeviceChange;
    std::optional<std::uint32_t> m_warmedDevice;
    std::vector<double> m_recentRebuilds;
    double m_lastUse = 0;
    bool m_inPresence = false;
    bool m_releasedForAway = false;
    std::uint64_t m_nextWorkItem = 1;
};
