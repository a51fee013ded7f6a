#pragma once

#include <QString>

// How the context library page writes sizes and dates.
namespace LibraryFormats {

// The knowledge count line's size: 1024-based, one decimal with a full stop whatever the language
// ("1023 B", "1.5 KB", "1024.0 KB", "1.0 MB").
[[nodiscard]] QString formattedByteCount(qint64 bytes);

// A file's size as the interface language writes it, 1000-based like a file manager: bytes below
// 1000 ("512 bytes", "1 byte"), whole kilobytes ("2 KB"), then megabytes and gigabytes with up to
// one and two decimals ("1.5 MB", "1 MB", "2.25 GB"), the decimal sign of the language.
[[nodiscard]] QString fileStyleByteCount(qint64 bytes);

// A moment given in seconds since 2001-01-01 UTC as an abbreviated date with a short time in the
// interface language ("Mar 1, 2026, 2:07 PM").
[[nodiscard]] QString abbreviatedDateTime(double secondsSince2001);

} // namespace LibraryFormats
