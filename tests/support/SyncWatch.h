#pragma once

#include <QList>
#include <QString>

// Every wait for the disk this process makes (fsync(), fdatasync(): SQLite's commits and
// checkpoints, the recordings' copies and their folders, preferences), by the thread that makes
// it. The test executable that uses it defines both functions, so each call, from whatever
// library, comes through here before it goes on to the C library's. Watching starts with a Scope
// on the thread it counts as the GUI thread.
namespace SyncWatch {

struct Sync {
    bool onGuiThread = false;
    QString path; // the file or folder synced, as /proc names it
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

[[nodiscard]] QStringList pathsOnGuiThread(const QList<Sync> &syncs);
[[nodiscard]] int offGuiThread(const QList<Sync> &syncs);

} // namespace SyncWatch
