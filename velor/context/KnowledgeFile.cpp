/*
 * Reads and writes the knowledge list as one JSON file and deletes the picture files of removed
 * items. load tells a missing file from an unreadable one and passes the bytes to decode, which
 * keeps recent results in a small cache shared by all callers. write turns the items into bytes
 * through encode. The container is passed in by the caller, and having none is an accepted input
 * throughout.
 */
#include "context/KnowledgeFile.h"

#include "platform/files/AtomicFile.h"
#include "platform/files/StandardLocations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <mutex>

namespace KnowledgeFile {

std::optional<QString> localContainer()
{
    const QString path = StandardLocations::localDataContainer();
    if (path.isEmpty() || !StandardLocations::ensureFolder(path))
        return std::nullopt;
    return path;
}

Load load(const std::optional<QString> &container)
{
    if (!container)
        return {Load::State::unreadable, {}};
    QFile file(QDir(*container).filePath(kFilename));
    // Checked before opening, since a failed open alone would not tell an absent file from an
    // unreadable one.
    if (!file.exists())
        return {Load::State::missing, {}};
    if (!file.open(QIODevice::ReadOnly))
        return {Load::State::unreadable, {}};
    std::optional<QList<KnowledgeItem>> items = decode(file.readAll());
    if (!items)
        return {Load::State::unreadable, {}};
    return {Load::State::loaded, std::move(*items)};
}

std::optional<QList<KnowledgeItem>> decode(const QByteArray &bytes)
{
    struct Decoded {
        QByteArray bytes;
        QList<KnowledgeItem> items;
    };
    static std::mutex mutex;
    static std::array<std::optional<Decoded>, 2> recent; // the most recent first
    {
        const std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < recent.size(); ++i) {
            if (recent[i] && recent[i]->bytes == bytes) {
                // Moves the hit to the front and keeps the order of the rest: for i = 1, [A, B]
                // becomes [B, A]; for i = 0 nothing moves.
                std::rotate(recent.begin(), recent.begin() + std::ptrdiff_t(i), recent.begin() + std::ptrdiff_t(i) + 1);
                return recent.front()->items;
            }
        }
    }
    // Parsing runs without the lock, so a long list does not hold up other threads.
    const std::optional<Json::Value> json = Json::parse(bytes);
    if (!json || !json->is_array())
        return std::nullopt;
    QList<KnowledgeItem> items;
    try {
        for (const Json::Value &element : *json)
            items.append(KnowledgeItem::decode(element));
    } catch (const std::exception &) {
        // One bad element rejects the whole list, and the failure is not cached: the same bytes
        // are parsed again next time.
        return std::nullopt;
    }
    const std::lock_guard lock(mutex);
    // Overwrites the least recently used entry, then brings it to the front: [A, B] becomes [A,
    // C], then [C, A].
    recent.back() = Decoded{bytes, items};
    std::rotate(recent.begin(), recent.end() - 1, recent.end());
    return items;
}

QByteArray encode(const QList<KnowledgeItem> &items)
{
    Json::Ordered array = Json::Ordered::array();
    for (const KnowledgeItem &item : items)
        array.push_back(item.encode());
    return Json::encode(array);
}

void write(const std::optional<QString> &container, const QList<KnowledgeItem> &items)
{
    if (!container)
        return;
    const QString path = QDir(*container).filePath(kFilename);
    if (items.isEmpty()) {
        QFile::remove(path);
        return;
    }
    AtomicFile::write(path, encode(items));
}

void removeFiles(const std::optional<QString> &container, const KnowledgeItem &item)
{
    if (item.kind != KnowledgeItem::Kind::fileImage || !container)
        return;
    // The canonical path has links and ".." resolved and is empty when the folder does not exist,
    // in which case there is nothing to delete.
    const QString images = QFileInfo(QDir(*container).filePath(kImagesFolder)).canonicalFilePath();
    if (images.isEmpty())
        return;
    const auto inside = [&images](const QString &path) {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        // The slash keeps a sibling such as "kb-images-old" from passing as inside.
        return !resolved.isEmpty() && resolved.startsWith(images + QLatin1Char('/'));
    };
    const QString folder = QDir(images).filePath(item.idText());
    if (inside(folder) && QFileInfo(folder).isDir())
        QDir(folder).removeRecursively();
    // Pages that went with the folder above no longer resolve, so inside() skips them. Relative
    // page paths count from the container.
    for (const QString &page : item.renderedPagePaths.value_or(QStringList())) {
        const QString path = QDir::isAbsolutePath(page) ? page : QDir(*container).filePath(page);
        if (inside(path) && QFileInfo(path).isFile())
            QFile::remove(path);
    }
}

} // namespace KnowledgeFile
