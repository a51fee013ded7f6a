#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The file work of stores that keep their own files (attributes, listing, move, removal, whole
// reads and atomic writes), behind one seam so tests can make any single step fail. Paths are
// absolute. No call throws; each answers whether it worked.
class FileSystem {
public:
    struct Attributes {
        qint64 size = 0;
        std::optional<double> modifiedSecondsSince1970; // none when the date cannot be read
        bool isFolder = false;
    };

    virtual ~FileSystem() = default;

    // The process's instance: the real file system unless a test installed another.
    [[nodiscard]] static FileSystem &shared();
    static void setShared(FileSystem *fileSystem); // nullptr restores the real one

    [[nodiscard]] virtual bool exists(const QString &path) const = 0;
    // None when the entry does not exist or cannot be examined (symlinks are not followed).
    [[nodiscard]] virtual std::optional<Attributes> attributes(const QString &path) const = 0;
    // The entry names of a folder ("." and ".." left out) in listing order; none when it cannot
    // be listed.
    [[nodiscard]] virtual std::optional<QStringList> list(const QString &folder) const = 0;
    // Creates the folder and missing parents (new ones 0700); true when it exists afterwards.
    virtual bool createFolder(const QString &path) = 0;
    // Renames within one file system; never replaces an existing target.
    virtual bool move(const QString &from, const QString &to) = 0;
    // Removes a file, or a folder with everything in it. A missing entry counts as a failure.
    virtual bool remove(const QString &path) = 0;
    [[nodiscard]] virtual std::optional<QByteArray> read(const QString &path) const = 0;
    // Writes aside, flushes, then renames into place (0600).
    virtual bool writeAtomically(const QString &path, const QByteArray &data) = 0;
};
