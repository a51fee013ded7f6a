/*
 * Loads a picture for a Qt Quick item and paints it cropped to the item's frame. A new source goes
 * through load(), which answers from the shared memory cache or reads the file on a pool thread
 * and posts the bytes back to the GUI thread for decoding. show() then swaps the image and asks
 * for a repaint. The cache has no lock, so it must be touched on the GUI thread only.
 */
#include "announcements/AnnouncementImageView.h"

#include "core/Async.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>

#include <atomic>

namespace {

// Decoded images by source; only ever added to (GUI thread).
QHash<QUrl, QImage> &memoryCache()
{
    static QHash<QUrl, QImage> cache;
    return cache;
}

// Atomic because the pool threads count while another thread may ask. The count goes up before the
// file is opened, so failed reads are included.
std::atomic<int> g_reads{0};

QByteArray readAll(const QUrl &url)
{
    ++g_reads;
    if (!url.isLocalFile())
        return {}; // callers pass cached image files only
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

AnnouncementImageView::AnnouncementImageView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

int AnnouncementImageView::readCount() { return g_reads.load(); }

void AnnouncementImageView::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    Q_EMIT sourceChanged();
    load();
}

void AnnouncementImageView::load()
{
    // The number is raised even when the source is empty or cached, so that a read still under way
    // for the previous source cannot replace what is shown now.
    const quint64 generation = ++m_generation;
    if (m_source.isEmpty()) {
        show({});
        return;
    }
    const auto cached = memoryCache().constFind(m_source);
    if (cached != memoryCache().constEnd()) {
        show(*cached);
        return;
    }
    const QUrl url = m_source;
    // The view may be destroyed while the read runs. The guarded pointer is only carried by the
    // pool thread and is tested on the GUI thread.
    QPointer<AnnouncementImageView> self(this);
    QThreadPool::globalInstance()->start([url, self, generation] {
        QByteArray data = readAll(url);
        Async::postToGuiThread([url, self, generation, data = std::move(data)] {
            QImage image;
            // The decoded image is cached even if this view is gone or has moved on, as another
            // view may want it. After a failure the image stays null and the placeholder shows.
            if (!data.isEmpty() && image.loadFromData(data))
                memoryCache().insert(url, image);
            if (self && self->m_generation == generation)
                self->show(image);
        });
    });
}

void AnnouncementImageView::show(const QImage &image)
{
    // Going from no image to no image repaints but sends no signal.
    const bool had = !m_image.isNull();
    m_image = image;
    update();
    if (had || !image.isNull())
        Q_EMIT imageChanged();
}

void AnnouncementImageView::setCornerRadius(qreal radius)
{
    // The comparison is relative, so only an exact 0 equals 0 and even a tiny first radius takes
    // effect.
    if (qFuzzyCompare(radius, m_cornerRadius))
        return;
    m_cornerRadius = radius;
    update();
    Q_EMIT shapeChanged();
}

void AnnouncementImageView::setRoundBottom(bool round)
{
    if (round == m_roundBottom)
        return;
    m_roundBottom = round;
    update();
    Q_EMIT shapeChanged();
}

void AnnouncementImageView::paint(QPainter *painter)
{
    const QRectF frame = boundingRect();
    if (frame.isEmpty())
        return;
    painter->save();
    if (m_cornerRadius > 0) {
        QPainterPath shape;
        shape.addRoundedRect(frame, m_cornerRadius, m_cornerRadius);
        if (!m_roundBottom) {
            // Joining a plain rectangle over the lower half fills in the two bottom corners and
            // leaves the top ones round.
            QPainterPath lower;
            lower.addRect(frame.adjusted(0, frame.height() / 2, 0, 0));
            shape = shape.united(lower);
        }
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setClipPath(shape);
    } else {
        painter->setClipRect(frame);
    }
    // The placeholder is always there: it shows through transparent parts of an image.
    painter->fillRect(frame, QColor(128, 128, 128, 30));
    if (!m_image.isNull()) {
        // The image covers the frame and the surplus is clipped: 800 by 400 in a frame of 480 by
        // 300 becomes 600 by 300, centred, losing 60 on each side.
        const QSizeF size = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(frame.center().x() - size.width() / 2, frame.center().y() - size.height() / 2, size.width(),
                            size.height());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, m_image);
    }
    painter->restore();
}
