#pragma once

#include "announcements/AnnouncementRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The files of announcement images, downloaded ahead of display and named after the SHA-256
// digest the server announced: <64 lower-case hex digits>.<png|jpg|jpeg|webp|img> directly in one
// folder. A present file counts as valid without reading it; files are only ever added by store()
// (checked against the digest, written atomically) and removed by prune(). Without a folder the
// cache holds nothing: lookups give none and every store fails.
class AnnouncementImageCache {
public:
    // Images larger than this are never stored (exactly this many bytes are).
    static constexpr qint64 kMaxImageBytes = 2'000'000;

    // $XDG_CACHE_HOME (QStandardPaths' generic cache location) / <bundle id, "ai.velor.mac" when
    // none> / Announcements; none when the system reports no cache location.
    [[nodiscard]] static std::optional<QString> defaultDirectory();

    // Creates the folder (0700, with its parents) when there is one; a failure is ignored.
    explicit AnnouncementImageCache(std::optional<QString> directory);

    [[nodiscard]] const std::optional<QString> &directory() const { return m_directory; }

    // The image's sha256 in lower case when it is exactly 64 hexadecimal digits; else none.
    [[nodiscard]] static std::optional<QString> key(const AnnouncementItem::Image &image);
    // "png", "jpg", "jpeg" or "webp" from the lower-cased extension of the url's path; else "img".
    [[nodiscard]] static QString fileExtension(const AnnouncementItem::Image &image);

    // Where the image's file is or will be; none for an invalid key or without a folder.
    [[nodiscard]] std::optional<QString> filePath(const AnnouncementItem::Image &image) const;
    // filePath() when a file exists there (by existence only).
    [[nodiscard]] std::optional<QString> cachedFilePath(const AnnouncementItem::Image &image) const;
    // Whether every image of the item's pages is cached (true without pages or images).
    [[nodiscard]] bool hasCachedImages(const AnnouncementItem &item) const;

    // Stores downloaded bytes as the image's file: false, writing nothing, for an invalid key, no
    // folder, more than kMaxImageBytes or a digest other than the key; false when the atomic
    // write fails (no partial file is left).
    bool store(const AnnouncementItem::Image &image, const QByteArray &data) const;

    // Removes every entry of the folder (hidden ones and sub-folders too; a symbolic link as the
    // link itself) that is not the file of an image of the items' pages. Failures are ignored.
    void prune(const QList<AnnouncementItem> &keeping) const;

    // SHA-256 of `data` as 64 lower-case hexadecimal digits.
    [[nodiscard]] static QString sha256Hex(const QByteArray &data);

private:
    std::optional<QString> m_directory;
};
