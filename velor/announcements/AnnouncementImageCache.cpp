/*
 * Keeps announcement pictures as files whose names follow from the image record itself, so no
 * index is needed. key() supplies the digest part and fileExtension() the ending, and filePath()
 * joins them to the folder. Lookups, store() and prune() all go through filePath(), which is what
 * makes them agree on a name. The object holds only the folder path; everything else lives on disk
 * and is looked up anew at each call.
 */
#include "announcements/AnnouncementImageCache.h"

#include "core/BundleInfo.h"
#include "core/FileDigest.h"
#include "platform/files/FileSystem.h"
#include "platform/files/StandardLocations.h"

#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <openssl/evp.h>

std::optional<QString> AnnouncementImageCache::defaultDirectory()
{
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (caches.isEmpty())
        return std::nullopt;
    QString bundle = BundleInfo::bundleIdentifier().value_or(QString()).trimmed();
    // The identifier names one folder; one that could climb out of the caches is not used.
    if (bundle.isEmpty() || bundle.contains(QLatin1Char('/')) || bundle == QLatin1String(".")
        || bundle == QLatin1String(".."))
        bundle = QStringLiteral("ai.velor.mac");
    return caches + QLatin1Char('/') + bundle + QStringLiteral("/Announcements");
}

AnnouncementImageCache::AnnouncementImageCache(std::optional<QString> directory)
    : m_directory(std::move(directory))
{
    if (m_directory)
        FileSystem::shared().createFolder(*m_directory);
}

std::optional<QString> AnnouncementImageCache::key(const AnnouncementItem::Image &image)
{
    // Lower-casing comes first, so the same digest written in either case leads to one file. The
    // length and digit checks also keep separators and dots out of the file name.
    const QString key = image.sha256.toLower();
    if (key.size() != 64)
        return std::nullopt;
    for (const QChar c : key) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
        if (!hex)
            return std::nullopt;
    }
    return key;
}

QString AnnouncementImageCache::fileExtension(const AnnouncementItem::Image &image)
{
    const QString fallback = QStringLiteral("img");
    // The last path segment's extension, found without parsing first (most addresses have one of
    // the four); the address is parsed only to confirm an extension that counts.
    QStringView text(image.url);
    // The query and fragment are cut before the last "/" is sought, since either may hold slashes
    // and dots of its own: "a.png?next=/b.jpg" must give "png", not "jpg".
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('?') || text.at(i) == QLatin1Char('#')) {
            text = text.left(i);
            break;
        }
    }
    const QStringView last = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
    // The dot must have something before it: -1 means no dot at all, and 0 a name such as ".png",
    // which has no extension.
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return fallback;
    const QString extension = last.mid(dot + 1).toString().toLower();
    if (extension != QLatin1String("png") && extension != QLatin1String("jpg") && extension != QLatin1String("jpeg")
        && extension != QLatin1String("webp"))
        return fallback;
    const QUrl url(image.url, QUrl::StrictMode);
    if (!url.isValid())
        return fallback;
    // The parsed path has to agree with the quick scan. An address that is only a host ending in
    // ".png" passes the scan but has an empty path, and "a%2F.png" decodes to a last segment of
    // ".png"; both give the fallback.
    const QString path = url.path();
    const QString segment = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype parsedDot = segment.lastIndexOf(QLatin1Char('.'));
    return parsedDot > 0 && segment.mid(parsedDot + 1).toLower() == extension ? extension : fallback;
}

std::optional<QString> AnnouncementImageCache::filePath(const AnnouncementItem::Image &image) const
{
    if (!m_directory)
        return std::nullopt;
    const auto name = key(image);
    if (!name)
        return std::nullopt;
    return *m_directory + QLatin1Char('/') + *name + QLatin1Char('.') + fileExtension(image);
}

std::optional<QString> AnnouncementImageCache::cachedFilePath(const AnnouncementItem::Image &image) const
{
    auto path = filePath(image);
    if (!path || !FileSystem::shared().exists(*path))
        return std::nullopt;
    return path;
}

bool AnnouncementImageCache::hasCachedImages(const AnnouncementItem &item) const
{
    // An image with an invalid key has no path, so it counts as not cached and makes the whole
    // item incomplete.
    for (const AnnouncementItem::Page &page : item.pages) {
        if (page.image && !cachedFilePath(*page.image))
            return false;
    }
    return true;
}

bool AnnouncementImageCache::store(const AnnouncementItem::Image &image, const QByteArray &data) const
{
    const auto path = filePath(image);
    if (!path || data.size() > kMaxImageBytes)
        return false;
    // A path exists only when key() gave a value, so the dereference here relies on the test
    // above. If hashing fails, sha256Hex() returns an empty string, which cannot equal a 64-digit
    // key, and nothing is written.
    if (sha256Hex(data) != *key(image))
        return false;
    return FileSystem::shared().writeAtomically(*path, data);
}

void AnnouncementImageCache::prune(const QList<AnnouncementItem> &keeping) const
{
    if (!m_directory)
        return;
    FileSystem &files = FileSystem::shared();
    const auto entries = files.list(*m_directory);
    if (!entries)
        return;
    // Names are compared with their extension, so a file with a wanted digest but another
    // extension is removed. With an empty list every listed entry goes.
    QSet<QString> kept;
    for (const AnnouncementItem &item : keeping) {
        for (const AnnouncementItem::Page &page : item.pages) {
            if (!page.image)
                continue;
            // The folder and the "/" after it are cut off, leaving the bare name in the form the
            // listing uses.
            if (const auto path = filePath(*page.image))
                kept.insert(path->mid(m_directory->size() + 1));
        }
    }
    for (const QString &name : *entries) {
        // A listed name never holds a "/", so the removal stays inside the folder; remove() takes
        // a symbolic link itself away, never what it points at.
        if (kept.contains(name) || name.contains(QLatin1Char('/')))
            continue;
        files.remove(*m_directory + QLatin1Char('/') + name);
    }
}

QString AnnouncementImageCache::sha256Hex(const QByteArray &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest returns 1 on success and sets the length to the bytes it wrote; the buffer is
    // large enough for any digest OpenSSL offers.
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return FileDigest::sha256HexPieces(QByteArrayView(reinterpret_cast<const char *>(digest), qsizetype(length)))
        .join(QString());
}
