#pragma once

#include <QByteArray>
#include <QString>

// Whole-file writes that never leave a torn or half-written file behind: the bytes go to a new
// file in the same folder, are flushed to disk, and only then replace the target by rename.
// A writer killed at any moment leaves either the old file or the new one.
namespace AtomicFile {

enum class Mode {
    Private, // 0600: the user's own data
    Shared,  // 0644
};

// Writes `data` to `path`, creating the parent folder (0700) when missing. Returns false and
// leaves the old file untouched on any failure; `error` (when given) says why.
bool write(const QString &path, const QByteArray &data, Mode mode = Mode::Private,
           QString *error = nullptr);

} // namespace AtomicFile
