#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRect>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cmath>

// How readable the entries of an open menu are, read from the window's pixels: in each entry's
// label the most common colour is the entry's background and the pixel farthest from it (by the
// contrast ratio of WCAG 2) is its text. A blank pop-up (white on white) reads as ratio 1.
namespace MenuContrast {

// The relative luminance of an opaque sRGB colour (WCAG 2).
inline double luminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

inline double ratio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Reading {
    QString text;
    QColor background;
    QColor ink;
    double ratio = 1;
};

// The contrast of what is drawn in `area` of `image` against the area's most common colour.
inline Reading read(const QImage &image, const QRect &area)
{
    Reading reading;
    QHash<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    reading.background = QColor::fromRgb(background);
    reading.ink = reading.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double r = ratio(QColor::fromRgb(it.key()), reading.background);
        if (r > reading.ratio) {
            reading.ratio = r;
            reading.ink = QColor::fromRgb(it.key());
        }
    }
    return reading;
}

// The entries of an open menu (a Qt Quick Controls Menu), in order.
inline QList<QQuickItem *> entries(QObject *menu)
{
    QList<QQuickItem *> items;
    const int count = menu->property("count").toInt();
    for (int i = 0; i < count; ++i) {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
        if (item)
            items << item;
    }
    return items;
}

// A reading of every shown, enabled entry of `menu` in `shot` (a grab of its window), over the
// rectangle of the entry's content (its symbol and title).
inline QList<Reading> readEntries(QObject *menu, const QImage &shot)
{
    QList<Reading> readings;
    for (QQuickItem *entry : entries(menu)) {
        if (!entry->isVisible() || !entry->isEnabled() || entry->height() <= 0)
            continue;
        QQuickItem *label = entry->property("contentItem").value<QQuickItem *>();
        QQuickItem *area = label ? label : entry;
        const qreal scale = shot.devicePixelRatio();
        const QRectF rect = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
        Reading reading = read(shot, QRectF(rect.topLeft() * scale, rect.size() * scale).toAlignedRect());
        reading.text = entry->property("text").toString();
        readings << reading;
    }
    return readings;
}

inline QString describe(const Reading &reading)
{
    return QStringLiteral("\"%1\": %2 on %3, %4:1")
        .arg(reading.text, reading.ink.name(), reading.background.name())
        .arg(reading.ratio, 0, 'f', 2);
}

} // namespace MenuContrast
