#pragma once

#include <QList>
#include <QString>

#include <chrono>

// Every wait for the disk this process makes (fsync(), fdatasync(): SQLite's commits and
// checkpoints, the recordings' copies and their folders, preferences), by the thread that makes
// it. The test executable that uses it defines both functions, so each call, from whatever
// library, comes through here before it goes on to the C library's. Watching starts with a Scope
// on the thread it counts as the GUI thread; a Slowdown or a Hold makes the syncs slow, watched
// or not.
namespace SyncWatch {

struct Sync {
    bool onGuiThread = false;
    QString path; // the file or folder synced, as /proc names it
    // When it began (before a slow or held disk's wait) and when it returned, on the steady clock.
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

// Every sync of the process waits `each` before it goes on, from its creation to its end; one at
// a time.
class Slowdown {
public:
    explicit Slowdown(std::chrono::milliseconds each);
    ~Slowdown();
    Slowdown(const Slowdown &) = delete;
    Slowdown &operator=(const Slowdown &) = delete;
};

// Every sync of the process waits from the hold's creation until release() or its end: the thread
// that syncs stops there, and so does whoever waits for that thread. A sync held `bound` goes on
// anyway, so a test of a wait that should not be never hangs; heldTooLong() tells it. One at a time.
class Hold {
public:
    explicit Hold(std::chrono::milliseconds bound);
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    void release();
    // The syncs waiting at the hold now.
    [[nodiscard]] int waiting() const;
    [[nodiscard]] bool heldTooLong() const;
};

// The steady clock as the syncs are stamped.
[[nodiscard]] qint64 nowNs();

[[nodiscard]] QStringList pathsOnGuiThread(const QList<Sync> &syncs);
[[nodiscard]] int offGuiThread(const QList<Sync> &syncs);

} // namespace SyncWatch
