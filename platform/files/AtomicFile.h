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
// leaves the old file untouched on any failure; `error` (when given) says why. The new file is
// "<path>.tmp-<random>" until the rename, held locked (flock) while it is written.
bool write(const QString &path, const QByteArray &data, Mode mode = Mode::Private,
           QString *error = nullptr);

// Removes from `folder` (and, with `recursive`, the folders below it; links are not followed)
// the new files of writers that are gone: killed or crashed before their rename. A file a writer
// still holds is kept. Returns how many went.
int sweepLeftovers(const QString &folder, bool recursive = false);

} // namespace AtomicFile
