#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct zip;

// A zip archive read straight into memory within limits the caller sets, for archives that come
// from outside (imported documents, downloads): opened read-only with the directory's consistency
// checked, every entry's CRC verified on reading, and nothing written to disk. An archive with
// more entries than allowed, or with an entry whose name is absolute or climbs out with "..", is
// refused as a whole; an entry that inflates past its limit, or past what all reads together may
// take, fails its read after at most limit + 1 bytes, whatever its header claims.
class BoundedZip {
public:
    struct Limits {
        qint64 maxEntries = 0;
        qint64 maxEntryBytes = 0; // one entry, inflated
        qint64 maxTotalBytes = 0; // all reads of this archive together, inflated
        // One entry may inflate to at most this many times its compressed size (counted from
        // 4 KiB up, so small files are never refused); 0: no such limit.
        qint64 maxCompressionRatio = 0;
    };

    // None when the archive cannot be opened or is refused; `error` then says why, in the
    // interface language.
    [[nodiscard]] static std::unique_ptr<BoundedZip> open(const QString &path, Limits limits, QString *error = nullptr);
    ~BoundedZip();
    BoundedZip(const BoundedZip &) = delete;
    BoundedZip &operator=(const BoundedZip &) = delete;

    // The entry names in the archive's directory order (UTF-8, or guessed from the legacy code page).
    [[nodiscard]] const QStringList &entryNames() const { return m_names; }
    // The whole inflated entry; none with `error` on a damaged entry, a CRC mismatch or a limit.
    [[nodiscard]] std::optional<QByteArray> read(qsizetype index, QString *error = nullptr);

    // The index of the entry named exactly `name`; none when there is none.
    [[nodiscard]] std::optional<qsizetype> indexOf(const QString &name) const;
    // True when the entry's external attributes say it is a regular file: the Unix file type when
    // the archive recorded one, else a name without a trailing "/" and no directory attribute.
    // Directories and symbolic links are not.
    [[nodiscard]] bool isRegularFile(qsizetype index) const;
    // True when the archive recorded the entry as a symbolic link (Unix file type); its content is
    // the link's target.
    [[nodiscard]] bool isSymbolicLink(qsizetype index) const;
    // The entry's Unix permission bits (0777) when the archive recorded them.
    [[nodiscard]] std::optional<uint> unixPermissions(qsizetype index) const;
    // Inflates the entry into a new file at `path` (never replacing one) through a 16 KiB buffer,
    // under the same limits and CRC check as read(). False with `error` on failure; no partial
    // file is left then.
    bool extract(qsizetype index, const QString &path, QString *error = nullptr);

    // True for a name that stays inside the folder it would be unpacked into.
    [[nodiscard]] static bool isSafeName(const QString &name);

private:
    BoundedZip(zip *archive, Limits limits, QStringList names);
    [[nodiscard]] std::optional<uint> unixMode(qsizetype index) const;
    // What the entry may inflate to under every limit, given what was read so far.
    [[nodiscard]] qint64 allowedBytes(qsizetype index) const;

    zip *m_archive;
    Limits m_limits;
    QStringList m_names;
    qint64 m_totalRead = 0;
};
