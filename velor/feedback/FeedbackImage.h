#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// Turns a screenshot the user attaches into what feedback sends: decoded, turned upright by its
// EXIF orientation, scaled so that its longer side is at most 2000 px, and written again as a
// JPEG of at most 1,500,000 bytes (qualities 75, 60, 45, then 30; an image still larger at 30 is
// refused). The JPEG is written from a fresh bitmap, so nothing of the file's metadata (EXIF,
// GPS, comments, colour profile) survives. Safe from any thread; callers run it off the GUI thread.
namespace FeedbackImage {

struct Prepared {
    QByteArray jpeg;
    QImage thumbnail; // the scaled image, upright
};

// Files and dropped data larger than this are refused before anything is decoded.
inline constexpr qint64 kMaxSourceBytes = 64LL * 1024 * 1024;
inline constexpr int kMaxPixelSize = 2000;
inline constexpr int kQualities[] = {75, 60, 45, 30};

// None when the bytes are too large, do not decode, or stay over the size limit.
[[nodiscard]] std::optional<Prepared> prepare(const QByteArray &bytes);

// One JPEG at `quality` (0…100) of an image, composed onto white (JPEG has no transparency);
// none when encoding fails.
[[nodiscard]] std::optional<QByteArray> jpegData(const QImage &image, int quality);

// The whole file, when it is a readable regular file of at most kMaxSourceBytes.
[[nodiscard]] std::optional<QByteArray> readFile(const QString &path);

} // namespace FeedbackImage
