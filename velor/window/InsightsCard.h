#pragma once

#include "window/VelorInsights.h"

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QFont>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>

class QPainter;

// The shareable insights card: a fixed 360 × 480 point picture with the all-time figures, the
// streaks, a heatmap of the last 26 weeks, one headline sentence and the footer. One renderer
// draws it on screen and into the exported image, always in the light colours. GUI thread (it
// lays out text); the pure helpers are safe anywhere.
namespace InsightsCard {

inline constexpr QSizeF kSize{360.0, 480.0};
// The exported image: 1080 × 1440 pixels.
inline constexpr qreal kExportScale = 3.0;
inline constexpr int kHeatmapWeeks = 26;

struct Input {
    VelorInsights::Stats stats;
    QString sentence; // already localised and filled in
    std::map<QDate, qint64> dayCounts;
    QDate today;
    Qt::DayOfWeek firstDayOfWeek = Qt::Monday;
    // The interface language's locale id for the month names ("zh-Hans", "en" …).
    QString locale;
    // The card font's SHA-256 when one is loaded: the identity of the card's look.
    std::optional<QString> cardFont;
    friend bool operator==(const Input &, const Input &) = default;
};

[[nodiscard]] QColor inkColor();
[[nodiscard]] QColor secondaryColor();
[[nodiscard]] QColor ruleColor();

// The rounded display face (Comfortaa Bold, Noto Sans CJK for what it lacks); a heavy sans
// where it is missing.
[[nodiscard]] QFont displayFont(qreal size);
// The headline's font: the card font when one is loaded (the semibold sans for what it lacks),
// else the semibold sans.
[[nodiscard]] QFont sentenceFont(qreal size);
// The system sans at `size` and `weight`.
[[nodiscard]] QFont systemFont(qreal size, QFont::Weight weight);

// Maximal runs of ASCII characters (set in the display face) and of everything else.
struct TextRun {
    QString text;
    bool ascii = false;
    friend bool operator==(const TextRun &, const TextRun &) = default;
};
[[nodiscard]] QList<TextRun> mixedFontRuns(const QString &text);

// Maximal runs of numbers and other characters of a figure ("1,234,567 字"): a "," or "." between
// two numeric characters belongs to the number.
struct ValueRun {
    QString text;
    bool number = false;
    friend bool operator==(const ValueRun &, const ValueRun &) = default;
};
[[nodiscard]] QList<ValueRun> runs(const QString &text);

// The headline with a line break after its first "，", else its first ", " (as ",").
[[nodiscard]] QString sentenceWithBreak(const QString &sentence);

// The headline's size: 18 down to 13 in steps of 0.5, the first whose text fits 56 points high at
// 320 wide. `layouts` (when given) counts the sizes measured.
[[nodiscard]] qreal fittedSentenceSize(const QString &brokenSentence, const std::function<QFont(qreal)> &font,
                                       int *layouts = nullptr);
// The height of the text set in `font` at 320 points wide with line spacing 5.
[[nodiscard]] qreal sentenceHeight(const QString &brokenSentence, const QFont &font);

// The 26 week starts of the heatmap, the last one the current week's.
[[nodiscard]] QList<QDate> heatmapColumns(QDate today, Qt::DayOfWeek firstDayOfWeek);
// The largest count of the map; 1 when empty or below 2.
[[nodiscard]] qint64 maxCount(const std::map<QDate, qint64> &dayCounts);
// The opacity of ink of a cell: 0.06 for none, then 0.22, 0.38, 0.62, 0.92 by the share of maxCount.
[[nodiscard]] double cellOpacity(qint64 count, qint64 maxCount);
[[nodiscard]] QColor cellColor(qint64 count, qint64 maxCount);

struct MonthMark {
    int column = 0;
    QString label;
    friend bool operator==(const MonthMark &, const MonthMark &) = default;
};
// A month is labelled at the first column that starts in it (column 0 only when it starts in the
// month's first 7 days), at least 3 columns after the previous label.
[[nodiscard]] QList<MonthMark> monthMarks(const QList<QDate> &columns, const QString &locale);

// The pearl background's drifting blobs, frozen at 12 s.
struct Blob {
    double r, g, b, a, radius, x, y, ax, ay, p, q, phase;
};
[[nodiscard]] const QList<Blob> &blobs();
// The background's linear gradient stops (sRGB).
[[nodiscard]] QList<QColor> backgroundStops();
// A blob's centre and diameter on a card of `size`.
[[nodiscard]] QPointF blobCentre(const Blob &blob, QSizeF size);
[[nodiscard]] qreal blobDiameter(const Blob &blob, QSizeF size);

// Draws the card into the painter's 360 × 480 unit square (scale the painter for pixels). The
// painter's device must lay text out at 72 dots per inch (see render()).
void paint(QPainter &painter, const Input &input);
// The card at `scale` pixels per point (1080 × 1440 at the export scale).
[[nodiscard]] QImage render(const Input &input, qreal scale = kExportScale);
// PNG bytes of an image; empty when encoding failed.
[[nodiscard]] QByteArray encodePNG(const QImage &image);

// Where the heatmap's cell of column `column`, row `row` lies on the card (points), for tests.
[[nodiscard]] QRectF heatmapCellRect(const Input &input, int column, int row);

} // namespace InsightsCard
