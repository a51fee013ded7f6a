/*
 * Saves the clipboard's contents so that they can be put back, and reads text and images from it
 * for requests. The type lists classify what the clipboard's owner offers, and partition() sorts
 * an offer into a first and a second reading pass, which PasteboardSnapshot::take() runs against
 * one shared limit of time and size. The request readers ask for the offered types first, check
 * them for sensitive marks and only then fetch contents. Images go through a thumbnail step, then
 * optionally JPEG encoding and a temporary file.
 */
#include "delivery/Pasteboard.h"

#include "core/Log.h"
#include "core/Text.h"
#include "platform/files/PrivateTemp.h"
#include "platform/time/Clock.h"

#include <QBuffer>
#include <QHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>

#include <algorithm>

namespace RecentCopy {

// The order is a preference: plainString() tries the types from first to last, so the explicit
// UTF-8 types come before the Latin-1 STRING.
const QStringList &plainTextTypes()
{
    static const QStringList types{QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8"),
                                   QStringLiteral("text/plain"), QStringLiteral("STRING"), QStringLiteral("TEXT")};
    return types;
}

const QStringList &richTextTypes()
{
    static const QStringList types{QStringLiteral("text/rtf"), QStringLiteral("text/richtext"), QStringLiteral("text/html")};
    return types;
}

const QStringList &linkTypes()
{
    static const QStringList types{QStringLiteral("text/uri-list"), QStringLiteral("x-special/gnome-copied-files"),
                                   QStringLiteral("text/x-moz-url")};
    return types;
}

const QStringList &imageTypes()
{
    static const QStringList types{QStringLiteral("image/png"),  QStringLiteral("image/tiff"), QStringLiteral("image/jpeg"),
                                   QStringLiteral("image/heic"), QStringLiteral("image/gif"),  QStringLiteral("application/pdf")};
    return types;
}

// Only the two formats added here are missing from imageTypes(). partition() needs this longer
// list to recognise and drop them; otherwise they would land among the extras.
const QStringList &anyImageTypes()
{
    static const QStringList types = imageTypes() + QStringList{QStringLiteral("image/bmp"), QStringLiteral("image/x-icon")};
    return types;
}

const QStringList &sensitiveTypes()
{
    static const QStringList types{QStringLiteral("org.nspasteboard.ConcealedType"), QStringLiteral("org.nspasteboard.TransientType")};
    return types;
}

const QStringList &metaTypes()
{
    static const QStringList types{QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
                                   QStringLiteral("SAVE_TARGETS"), QStringLiteral("DELETE")};
    return types;
}

// HTML alone does not count as text. An offer of text/html with image/png therefore still counts
// as an image, both in partition() and in preferredImageType().
bool hasText(const QStringList &types)
{
    for (const QString &type : types) {
        if (plainTextTypes().contains(type) || type == QLatin1String("text/rtf") || type == QLatin1String("text/richtext"))
            return true;
    }
    return false;
}

Partition partition(const QStringList &types)
{
    Partition result;
    const bool text = hasText(types);
    for (const QString &type : types) {
        // The match on "promise" ignores case. Skipped types land in neither list, so a snapshot
        // never asks the owner for them.
        if (type.toLower().contains(QLatin1String("promise")) || metaTypes().contains(type))
            continue;
        // The marks are saved with the contents, in the first pass, so that a restored secret can
        // still be recognised as one.
        if (type == passwordHintType || type.startsWith(QLatin1String("org.nspasteboard.")))
            result.kept << type;
        else if (plainTextTypes().contains(type) || richTextTypes().contains(type) || linkTypes().contains(type))
            result.kept << type;
        else if (anyImageTypes().contains(type)) {
            // Beside text, images are dropped entirely, not moved to the extras: UTF8_STRING with
            // image/png keeps only the text, while image/png with image/bmp keeps only the PNG.
            if (!text && imageTypes().contains(type))
                result.kept << type;
        } else
            result.extras << type;
    }
    // Only the extras are cut. With 10 kept types 38 extras may stay; with 50 kept types the room
    // would be -2, which the lower bound turns into 0 before the resize.
    const qsizetype room = std::max<qsizetype>(0, 48 - result.kept.size());
    if (result.extras.size() > room)
        result.extras.resize(room);
    return result;
}

std::optional<QString> preferredImageType(const QStringList &types)
{
    if (hasText(types))
        return std::nullopt;
    // The first match in this order wins, whatever order the owner offers. A PDF is saved by a
    // snapshot but is no candidate here.
    for (const char *type : {"image/png", "image/jpeg", "image/heic", "image/tiff", "image/gif"}) {
        if (types.contains(QLatin1String(type)))
            return QString::fromLatin1(type);
    }
    return std::nullopt;
}

bool isSensitive(const QStringList &types, Clipboard &clipboard)
{
    // A marker type settles the question without reading any data; only the hint type needs a
    // read, because its content decides.
    for (const QString &type : sensitiveTypes()) {
        if (types.contains(type))
            return true;
    }
    if (!types.contains(passwordHintType))
        return false;
    const ClipboardRead hint = clipboard.data(passwordHintType, readTimeout, 64);
    // A hint that cannot be read is taken at its word: the owner meant to mark it.
    return !hint.ok() || hint.data.trimmed() == passwordHintSecret;
}

std::optional<QString> plainString(const QStringList &types, Clipboard &clipboard)
{
    for (const QString &type : plainTextTypes()) {
        if (!types.contains(type))
            continue;
        const ClipboardRead read = clipboard.data(type, readTimeout, 64 * 1024 * 1024);
        // A failed read moves on to the next offered type instead of giving up. Each try has its
        // own timeout, so five failing types can add up to 5 × 0.25 s = 1.25 s.
        if (!read.ok())
            continue;
        // STRING is Latin-1; the others are UTF-8 as offered by every current toolkit.
        return type == QLatin1String("STRING") ? QString::fromLatin1(read.data) : QString::fromUtf8(read.data);
    }
    return std::nullopt;
}

std::optional<QString> text(const QStringList &types, qint64 maxScalars, Clipboard &clipboard)
{
    if (isSensitive(types, clipboard))
        return std::nullopt;
    const std::optional<QString> string = plainString(types, clipboard);
    if (!string || Text::isBlank(*string))
        return std::nullopt;
    // An overlong text is refused, not shortened.
    if (Text::scalarCount(*string) > maxScalars)
        return std::nullopt;
    return string;
}

std::optional<QString> probedText(bool changed, const QStringList &types, Clipboard &clipboard)
{
    // The change flag is tested first, so an unchanged clipboard costs no read, and old contents
    // are not mistaken for the copy's result.
    if (!changed || isSensitive(types, clipboard))
        return std::nullopt;
    const std::optional<QString> string = plainString(types, clipboard);
    if (!string || Text::isBlank(*string))
        return std::nullopt;
    return string;
}

ClipboardPairs textPairs(const QString &text, bool transient)
{
    const QByteArray utf8 = text.toUtf8();
    ClipboardPairs pairs{{QStringLiteral("UTF8_STRING"), utf8},
                         {QStringLiteral("text/plain;charset=utf-8"), utf8},
                         {QStringLiteral("text/plain"), utf8},
                         {QStringLiteral("TEXT"), utf8}};
    // STRING is Latin-1: offered only when the text fits it.
    const QByteArray latin1 = text.toLatin1();
    // The conversion back shows whether anything was lost: "é" survives it, whereas "€" is not in
    // Latin-1 and comes back different, so STRING is left out.
    if (QString::fromLatin1(latin1) == text)
        pairs.append({QStringLiteral("STRING"), latin1});
    if (transient)
        pairs.append({passwordHintType, passwordHintSecret});
    return pairs;
}

} // namespace RecentCopy

// ---- snapshot

namespace {

enum class GiveUp { none, time, size };

// Every reason but size is named "time", so call this only once a reason is set.
QString reasonName(GiveUp reason) { return reason == GiveUp::size ? QStringLiteral("size") : QStringLiteral("time"); }

} // namespace

// Reads the types in two passes and then assembles the item. An empty snapshot and none mean
// different things: the first is a clipboard known to be empty, the second is contents that could
// not be saved and must not be treated as empty.
std::optional<PasteboardSnapshot> PasteboardSnapshot::take(Clipboard &clipboard, double timeLimit)
{
    const double t0 = Clock::shared().uptimeSeconds();
    const auto elapsedMs = [t0] { return qint64((Clock::shared().uptimeSeconds() - t0) * 1000.0); };
    // Each read is given only what is left of the limit, so many slow types together cannot each
    // use up the full time.
    const auto remaining = [t0, timeLimit] { return timeLimit - (Clock::shared().uptimeSeconds() - t0); };

    // The X11 clipboard is one item; an owner that does not say what it offers is over time.
    const std::optional<QStringList> types = clipboard.types(timeLimit);
    if (types && types->isEmpty())
        return PasteboardSnapshot{};
    QList<QStringList> itemTypes;
    // When the types are unknown, an empty list stands in for the item and the reason starts as
    // time. The kept pass then reads nothing and leaves at the last-item case, and the empty
    // result at the end becomes none.
    if (types)
        itemTypes << *types;
    else
        itemTypes << QStringList();

    struct Collected {
        QHash<QString, QByteArray> kept;
        QHash<QString, QByteArray> extras;
    };
    QList<Collected> collected(itemTypes.size());
    QList<RecentCopy::Partition> partitions;
    for (const QStringList &list : itemTypes)
        partitions << RecentCopy::partition(list);

    // The total runs through both passes, so kept data reduces what the extras may use.
    qint64 bytes = 0;
    GiveUp reason = types ? GiveUp::none : GiveUp::time;

    // Reads one type into `into`; sets the reason when the limits are reached.
    const auto readType = [&](const QString &type, QHash<QString, QByteArray> &into) {
        if (remaining() < 0) {
            reason = GiveUp::time;
            return;
        }
        // Time goes on between the test above and this call, so the remainder may have dropped
        // below zero and is clamped.
        const ClipboardRead read = clipboard.data(type, std::max(0.0, remaining()), maxTypeBytes);
        if (read.status == ClipboardRead::Status::timedOut) {
            reason = GiveUp::time;
            return;
        }
        if (read.status != ClipboardRead::Status::ok)
            return; // missing, or over 96 MiB: left out
        bytes += read.data.size();
        // The type that crosses the limit is not stored. Two types of 90 MiB each pass the limit
        // per type, but the second brings the total to 180 MiB, over the 160 allowed.
        if (bytes > maxTotalBytes) {
            reason = GiveUp::size;
            return;
        }
        into.insert(type, read.data);
    };

    // Kept pass.
    for (qsizetype item = 0; item < itemTypes.size(); ++item) {
        for (const QString &type : partitions[item].kept) {
            if (reason != GiveUp::none)
                break;
            readType(type, collected[item].kept);
        }
        if (reason == GiveUp::none)
            continue;
        // Lack of time on the last item keeps what was read so far. The list has just one item
        // here, so time always ends in this branch, while excess size goes on to the return below
        // and saves nothing.
        if (reason == GiveUp::time && item == itemTypes.size() - 1) {
            qCCritical(lcText).noquote() << QStringLiteral("MAC-TEXT pasteboard snapshot over time on last item elapsed=%1ms → keep partial item")
                                                .arg(elapsedMs());
            break;
        }
        qCCritical(lcText).noquote() << QStringLiteral("MAC-TEXT pasteboard snapshot gave up reason=%1 items=%2/%3 elapsed=%4ms → no restore")
                                            .arg(reasonName(reason))
                                            .arg(item + 1)
                                            .arg(itemTypes.size())
                                            .arg(elapsedMs());
        return std::nullopt;
    }

    // Extras pass.
    bool useExtras = reason == GiveUp::none;
    if (useExtras) {
        for (qsizetype item = 0; item < itemTypes.size() && reason == GiveUp::none; ++item) {
            for (const QString &type : partitions[item].extras) {
                readType(type, collected[item].extras);
                if (reason != GiveUp::none)
                    break;
            }
        }
        // A limit reached here costs all extras, including those already read, but never the kept
        // types. The snapshot then holds either the extras pass as a whole or none of it.
        if (reason != GiveUp::none) {
            qCCritical(lcText).noquote()
                << QStringLiteral("MAC-TEXT pasteboard snapshot extras dropped reason=%1 elapsed=%2ms → restore text / links / images only")
                       .arg(reasonName(reason))
                       .arg(elapsedMs());
            useExtras = false;
        }
    }

    PasteboardSnapshot snapshot;
    for (qsizetype item = 0; item < itemTypes.size(); ++item) {
        PasteboardItemSnapshot saved;
        // Walking the offered list, not the hashes, keeps the owner's order of types, which a
        // QHash would lose.
        for (const QString &type : itemTypes[item]) {
            if (collected[item].kept.contains(type))
                saved.dataByType.append({type, collected[item].kept.value(type)});
            else if (useExtras && collected[item].extras.contains(type))
                saved.dataByType.append({type, collected[item].extras.value(type)});
        }
        if (!saved.dataByType.isEmpty())
            snapshot.items << saved;
    }
    // This happens when every offered type was filtered out or unreadable. Returning an empty
    // snapshot would wrongly claim that the clipboard had been empty.
    if (snapshot.items.isEmpty())
        return std::nullopt;
    return snapshot;
}

// ---- reads for requests

namespace PasteboardReads {

namespace {

// Shrinks while decoding where the size is known beforehand, so a large picture need not be held
// in full where the format supports that. With a limit of 1000, 4000 × 3000 becomes 1000 × 750;
// smaller images are not enlarged.
std::optional<QImage> thumbnail(QImageReader &reader, double maxPixelSize)
{
    reader.setAutoTransform(true);
    const int limit = std::max(1, int(maxPixelSize));
    QSize size = reader.size();
    if (size.isValid()) {
        // The orientation may swap the sides; the limit applies to the larger one either way.
        if (size.width() > limit || size.height() > limit)
            reader.setScaledSize(size.scaled(limit, limit, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // This second check catches images whose size the reader could not tell before decoding.
    if (image.width() > limit || image.height() > limit)
        image = image.scaled(limit, limit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

constexpr qint64 kMaxImageFileBytes = 67'108'864; // 64 MiB

} // namespace

std::optional<QString> pasteboardText(Clipboard &clipboard, qint64 maxCharacters)
{
    const std::optional<QStringList> types = clipboard.types(RecentCopy::readTimeout);
    if (!types || RecentCopy::isSensitive(*types, clipboard))
        return std::nullopt;
    const std::optional<QString> string = RecentCopy::plainString(*types, clipboard);
    if (!string)
        return std::nullopt;
    const QString trimmed = Text::trimmed(*string);
    if (trimmed.isEmpty())
        return std::nullopt;
    return Text::prefixGraphemes(trimmed, maxCharacters);
}

std::optional<QImage> pasteboardImage(Clipboard &clipboard, double maxPixelSize)
{
    const std::optional<QStringList> types = clipboard.types(RecentCopy::readTimeout);
    if (!types || types->isEmpty() || RecentCopy::isSensitive(*types, clipboard))
        return std::nullopt;
    if (const std::optional<QString> type = RecentCopy::preferredImageType(*types)) {
        const ClipboardRead read = clipboard.data(*type, 1.0, PasteboardSnapshot::maxTypeBytes);
        // Only a failed read falls through to the file list. Once data has arrived, its decoding
        // decides the result, even when that yields none.
        if (read.ok()) {
            QBuffer buffer;
            buffer.setData(read.data);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            return thumbnail(reader, maxPixelSize);
        }
    }
    if (!types->contains(QLatin1String("text/uri-list")))
        return std::nullopt;
    const ClipboardRead list = clipboard.data(QStringLiteral("text/uri-list"), RecentCopy::readTimeout, 1 << 20);
    if (!list.ok())
        return std::nullopt;
    int looked = 0;
    for (const QByteArray &line : list.data.split('\n')) {
        // Trimming also removes the carriage return of CRLF line ends; lines starting with # are
        // comments in a URI list.
        const QByteArray entry = line.trimmed();
        if (entry.isEmpty() || entry.startsWith('#'))
            continue;
        // Every entry counts, including remote addresses and files that are not images, so a ninth
        // entry ends the search even if nothing was usable before it.
        if (++looked > 8)
            break;
        const QUrl url(QString::fromUtf8(entry));
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        // The size is checked before the file is opened for decoding, and empty files are passed
        // over.
        if (!info.isFile() || info.size() < 1 || info.size() > kMaxImageFileBytes)
            continue;
        QImageReader reader(info.filePath());
        if (!reader.canRead())
            continue;
        if (const std::optional<QImage> image = thumbnail(reader, maxPixelSize))
            return image;
    }
    return std::nullopt;
}

std::optional<QByteArray> jpegData(const QImage &image, double maxPixelSize)
{
    if (image.isNull())
        return std::nullopt;
    QImage source = image;
    const double scale = maxPixelSize / double(std::max(image.width(), image.height()));
    if (scale < 1) {
        // Each side is kept at 1 or more, since a thin image could round down to nothing: 2000 ×
        // 10 with a limit of 100 has scale 0.05, giving 100 × 0.5, which becomes 100 × 1.
        source = image.scaled(std::max(1, int(image.width() * scale)), std::max(1, int(image.height() * scale)), Qt::IgnoreAspectRatio,
                              Qt::SmoothTransformation);
        if (source.isNull())
            return std::nullopt;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no alpha channel, so the image is converted to an opaque format first.
    if (!source.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 72))
        return std::nullopt;
    return bytes;
}

std::optional<QString> saveClipboardImageToTemporaryFile(Clipboard &clipboard, double maxPixelSize)
{
    const std::optional<QImage> image = pasteboardImage(clipboard, maxPixelSize);
    if (!image)
        return std::nullopt;
    const std::optional<QByteArray> data = jpegData(*image, maxPixelSize);
    if (!data || data->isEmpty())
        return std::nullopt;
    const QString path = PrivateTemp::createFile(QString(), QStringLiteral(".jpg"), imagesFolder);
    if (path.isEmpty())
        return std::nullopt;
    TemporaryFileGuard guard(path);
    QFile file(path);
    // The path is released to the caller only after every byte was written and flushed, so a short
    // write never passes for a finished image.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*data) != data->size() || !file.flush())
        return std::nullopt;
    return guard.release();
}

void removeLeftoverImages()
{
    const QString base = PrivateTemp::folder();
    // Without this return, an empty base would turn the path into a folder directly under the
    // root.
    if (base.isEmpty())
        return;
    QDir folder(base + QLatin1Char('/') + imagesFolder);
    // Files are chosen by suffix alone, not by age, so calling this while a request still uses its
    // image would delete that image too.
    for (const QString &name : folder.entryList({QStringLiteral("*.jpg")}, QDir::Files))
        folder.remove(name);
}

} // namespace PasteboardReads
