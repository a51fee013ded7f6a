#pragma once

#include <QString>

// The per-user private temporary folder: recordings, upload parts and other short-lived files.
// The folder is ours alone (mode 0700, owned by us, not a symlink); files in it are created
// exclusively with mode 0600 and are deleted when done.
namespace PrivateTemp {

// The folder, created on demand: $TMPDIR (or /tmp) + "/velor-<uid>". When that name is taken by
// something we must not trust (another owner, a symlink, wider permissions we cannot narrow), a
// fresh mkdtemp folder is used instead. Empty when nothing could be created.
[[nodiscard]] QString folder();

// Creates a new, empty file <prefix><random><suffix> exclusively (O_EXCL, 0600) in folder() or,
// when given, in `subfolder` below it (created 0700). Returns its path, or an empty string.
[[nodiscard]] QString createFile(const QString &prefix, const QString &suffix,
                                 const QString &subfolder = {});

// Creates a new, empty file named by a fresh UUID's string form (upper-case hexadecimal with
// hyphens) followed by `suffix`, the same way, in folder(). Returns its path, or an empty string.
[[nodiscard]] QString createUuidFile(const QString &suffix);

// Points folder() somewhere else (tests); empty restores the default.
void setFolderForTesting(const QString &path);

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
