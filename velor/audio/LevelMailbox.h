#pragma once

#include "audio/FrequencyBands.h"

#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

// Carries level and bands from the capture thread to the GUI thread without allocating on the
// capture thread: the newest values wait in one slot and an eventfd wakes the GUI thread, which
// takes them. Updates that arrive while the GUI thread has not caught up replace the older ones
// (the meter shows the newest); whether any of them was above silence is kept, so the first
// sound of a capture is never missed.
class LevelMailbox {
public:
    struct Update {
        double level = 0;
        FrequencyBands::Values bands{};
        QUuid startID;
        // Some update of this start since the last delivery had a level above 0.
        bool heardSignal = false;
    };

    LevelMailbox();
    ~LevelMailbox();
    LevelMailbox(const LevelMailbox &) = delete;
    LevelMailbox &operator=(const LevelMailbox &) = delete;

    // Any thread; never allocates.
    void post(double level, const FrequencyBands::Values &bands, const QUuid &startID);

    // Starts delivering to `deliver` on the GUI thread; stops when `context` is destroyed.
    void attach(QObject *context, std::function<void(const Update &)> deliver);
    // Stops delivering (before the context goes away).
    void detach();
    // Takes the waiting update, if any (GUI thread; also for tests).
    bool take(Update *update);

private:
    int m_fd = -1;
    std::mutex m_lock;
    Update m_slot;
    bool m_full = false;
    bool m_woken = false;
    QSocketNotifier *m_notifier = nullptr;
};
