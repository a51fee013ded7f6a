#pragma once

#include <QString>

#include <functional>

// The private temporary folders: recordings, upload parts, downloads and other short-lived files.
// The per-user folder is ours alone (mode 0700, owned by us, not a symlink). Each running process
// keeps its files in a folder of its own inside it ("run-<pid>-<random>"), which it holds locked
// (flock) for as long as it lives: a folder whose lock nobody holds was left by a process that is
// gone, killed or crashed, and sweepLeftovers() removes it. Files are created exclusively with
// mode 0600 and are deleted when done.
namespace PrivateTemp {

// The per-user folder, created on demand: $TMPDIR (or /tmp) + "/velor-<uid>". When that name is
// taken by something we must not trust (another owner, a symlink, wider permissions we cannot
// narrow), "tmp" in the user's cache folder is used instead, and only when that cannot be had
// either a fresh unpredictable folder. Empty when nothing could be created.
[[nodiscard]] QString userFolder();

// A new folder of ours alone (0700) in $TMPDIR (or /tmp), "velor-<uid>-<random>" as mkdtemp
// makes it: no one else can have made it first. Empty when none could be made.
[[nodiscard]] QString createUnpredictableFolder();
// Whether `path` is a folder of that name there, a real folder (no link) of ours that no one
// else may enter.
[[nodiscard]] bool isUnpredictableFolder(const QString &path);

// This process's folder inside userFolder(), created (and locked) on first use; userFolder()
// itself when no folder of its own can be made. Empty when nothing could be created.
[[nodiscard]] QString folder();

// Removes from userFolder() the folders of processes that are gone: every run folder whose lock
// is free. The files and folders an earlier version kept loose in userFolder() go too, but only
// while no other process holds a run folder (so none of its files can be among them); sockets are
// left alone. `rescue`, when given, is shown every regular file of a dead run's folder (and every
// loose one) before it goes: false keeps it, and a dead run's folder with it, for a later sweep.
// Returns how many entries went.
using Rescue = std::function<bool(const QString &path)>;
int sweepLeftovers(const Rescue &rescue = {});

// Creates a new, empty file <prefix><random><suffix> exclusively (O_EXCL, 0600) in folder() or,
// when given, in `subfolder` below it (created 0700). Returns its path, or an empty string.
[[nodiscard]] QString createFile(const QString &prefix, const QString &suffix,
                                 const QString &subfolder = {});

// Creates a new, empty file named by a fresh UUID's string form (upper-case hexadecimal with
// hyphens) followed by `suffix`, the same way, in folder(). Returns its path, or an empty string.
[[nodiscard]] QString createUuidFile(const QString &suffix);

// Points folder() somewhere else (tests); empty restores the default.
void setFolderForTesting(const QString &path);
// Points userFolder() somewhere else (tests); empty restores the default. This process's run
// folder is then made anew inside it.
void setUserFolderForTesting(const QString &path);

} // namespace PrivateTemp

// Deletes its file when it goes out of scope unless released.
class TemporaryFileGuard {
public:
    explicit TemporaryFileGuard(QString path = {}) : m_path(std::move(path)) {}
    ~TemporaryFileGuard();
    TemporaryFileGuard(const TemporaryFileGuard &) = delete;
    TemporaryFileGuard &operator=(const TemporaryFileGuard &) = delete;
    TemporaryFileGuard(TemporaryFileGuard &&other) noexcept : m_path(other.release()) {}
    TemporaryFileGuard &operator=(TemporaryFileGuard &&other) noexcept;

    [[nodiscard]] const QString &path() const { return m_path; }
    // Keeps the file; the guard no longer owns it.
    QString release();

private:
    QString m_path;
};
