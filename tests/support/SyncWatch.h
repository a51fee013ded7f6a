#pragma once

#include <QList>
#include <QString>

#include <chrono>

// Every wait for the disk this process makes (fsync(), fdatasync(): SQLite's commits and
// checkpoints, the recordings' copies and their folders, preferences), by the thread that makes
// it. The test executable that uses it defines both functions, so each call, from whatever
// library, comes through here before it goes on to the C library's. Watching starts with a Scope
// on the thread it counts as the GUI thread. A Slowed makes every call wait first, as a slow disk
// does; holdForever() makes them wait for good, as a disk that never answers.
namespace SyncWatch {

struct Sync {
    bool onGuiThread = false;
    QString path; // the file or folder synced, as /proc names it
    // When it began (before a slowed call's wait) and when it returned, on the steady clock.
    qint64 startNs = 0;
    qint64 endNs = 0;
};

// Records the syncs from its creation to its end (or to take()); one at a time.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
    // The syncs recorded since the scope began or the last take().
    [[nodiscard]] QList<Sync> take();
};

// While it lives, every sync of the process (any thread) waits `delay` before it runs.
class Slowed {
public:
    explicit Slowed(std::chrono::milliseconds delay);
    ~Slowed();
    Slowed(const Slowed &) = delete;
    Slowed &operator=(const Slowed &) = delete;
};

// From now on every sync of the process waits until the process ends (a child that is killed).
void holdForever();

// The steady clock as the syncs are stamped.
[[nodiscard]] qint64 nowNs();

[[nodiscard]] QStringList pathsOnGuiThread(const QList<Sync> &syncs);
[[nodiscard]] int offGuiThread(const QList<Sync> &syncs);

} // namespace SyncWatch
