#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// One announcement image over a neutral placeholder, filling its frame (aspect fill; the caller
// clips). The file is read off the GUI thread and decoded on it into one cache shared by every
// view of the process, so an image shown once shows at once the next time. While a new source
// loads, the previous image stays; no source clears it at once. A source that cannot be read or
// decoded shows the placeholder and caches nothing. With `cornerRadius`, the placeholder and the
// image are cut to a rounded rectangle (only its top corners with `roundBottom` false).
class AnnouncementImageView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    // An image is shown (for tests and accessibility).
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY shapeChanged)
    Q_PROPERTY(bool roundBottom READ roundBottom WRITE setRoundBottom NOTIFY shapeChanged)

public:
    explicit AnnouncementImageView(QQuickItem *parent = nullptr);

    [[nodiscard]] QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }
    // The image shown (null for none).
    [[nodiscard]] const QImage &image() const { return m_image; }

    [[nodiscard]] qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    [[nodiscard]] bool roundBottom() const { return m_roundBottom; }
    void setRoundBottom(bool round);

    void paint(QPainter *painter) override;

    // Reads of the process so far (a cache hit reads nothing).
    [[nodiscard]] static int readCount();

Q_SIGNALS:
    void sourceChanged();
    void imageChanged();
    void shapeChanged();

private:
    void load();
    void show(const QImage &image);

    QUrl m_source;
    QImage m_image;
    qreal m_cornerRadius = 0;
    bool m_roundBottom = true;
    // Bumped at every source change: a read that finishes for an older source is dropped.
    quint64 m_generation = 0;
};
