#include "feedback/FeedbackImage.h"

#include "feedback/FeedbackDraft.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace FeedbackImage {

std::optional<Prepared> prepare(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaxSourceBytes)
        return std::nullopt;
    QBuffer source;
    source.setData(bytes);
    if (!source.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    // The reader's allocation limit stays as it is: a bitmap larger than it is refused.
    const QSize stored = reader.size();
    if (stored.isValid()) {
        // The longer side is the same before and after the EXIF rotation.
        const int longer = std::max(stored.width(), stored.height());
        if (longer > kMaxPixelSize) {
            const double scale = double(kMaxPixelSize) / longer;
            reader.setScaledSize(QSize(std::max(1, int(std::lround(stored.width() * scale))),
                                       std::max(1, int(std::lround(stored.height() * scale)))));
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (std::max(image.width(), image.height()) > kMaxPixelSize)
        image = image.scaled(kMaxPixelSize, kMaxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    for (const int quality : kQualities) {
        std::optional<QByteArray> jpeg = jpegData(image, quality);
        if (!jpeg)
            return std::nullopt;
        if (jpeg->size() <= FeedbackDraft::kMaxImageBytes)
            return Prepared{std::move(*jpeg), std::move(image)};
    }
    return std::nullopt;
}

std::optional<QByteArray> jpegData(const QImage &image, int quality)
{
    if (image.isNull())
        return std::nullopt;
    // A fresh bitmap: no text keys, no colour space, nothing of the source file's metadata.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, QByteArrayLiteral("jpeg"));
    writer.setQuality(quality);
    if (!writer.write(flat))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> readFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxSourceBytes)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The file may have grown since it was looked at: read no more than the limit allows.
    QByteArray bytes = file.read(kMaxSourceBytes + 1);
    if (bytes.size() > kMaxSourceBytes || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace FeedbackImage
