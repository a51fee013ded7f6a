#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Guards for file names that come from stored or remote data: such a name must be a bare name
// (no folder part, not "." or "..") and the path it resolves to must stay inside its folder. And
// the one name a damaged store file is moved aside under.
namespace FileNames {

// True for a non-empty name without "/", "\\" or NUL that is not "." or "..".
[[nodiscard]] bool isBareName(const QString &name);

// folder + "/" + name when `name` is bare and the result, with symlinks resolved as far as the
// path exists, lies inside `folder`; none otherwise.
[[nodiscard]] std::optional<QString> resolveInside(const QString &folder, const QString &name);

// True when `path`, with symlinks resolved as far as it exists, lies strictly inside `folder`.
[[nodiscard]] bool isInside(const QString &folder, const QString &path);

// Where a store file that cannot be read is moved aside: "<path>.corrupt-<yyyyMMdd-HHmmss>" in
// local time, with "-2", "-3" … added when that name, or a journal beside it ("-wal", "-shm"), is
// taken. A copy set aside earlier is never replaced.
[[nodiscard]] QString setAsideName(const QString &path, const QDateTime &now);

} // namespace FileNames
