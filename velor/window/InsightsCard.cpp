/*
 * Draws the shareable insights card and encodes it as PNG. render() creates the image, scales a
 * painter over it and calls paint(), which takes its vertical positions from layout() and works
 * from back to front: background, title, figures' box, heatmap, quote mark, sentence, footer.
 * Single lines of text are split into runs, given a font per run as Pieces, measured by measure()
 * and drawn by drawLine(). Measuring and drawing must use the same 72 dpi resolution, or the text
 * would not match the computed positions. The measuring device, the display font check and the
 * blob table are made once and kept.
 */
#include "window/InsightsCard.h"

#include "answer/CardFontRuntime.h"
#include "app/AppConfiguration.h"
#include "app/DateText.h"
#include "app/L10n.h"
#include "app/VelorSymbols.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QUrl>

#include <cmath>
#include <numbers>

namespace InsightsCard {

namespace {

// Text is laid out at 72 dots per inch, so a point of the card is one unit of the painter.
constexpr int kDotsPerMeterAt72 = 2835;

// Font metrics depend on the resolution of the device they are made for. This one-pixel image
// stands for the 72 dpi card, so measuring does not pick up the screen's resolution. render() sets
// the same resolution on its image.
const QImage &measureDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(kDotsPerMeterAt72);
        image.setDotsPerMeterY(kDotsPerMeterAt72);
        return image;
    }();
    return device;
}

const QString kDisplayFamily = QStringLiteral("Comfortaa");
const QString kChineseFamily = QStringLiteral("Noto Sans CJK SC");

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

// One line of runs, each in its own font, sharing a baseline.
struct Piece {
    QString text;
    QFont font;
};

struct LineMetrics {
    qreal width = 0;
    qreal ascent = 0;
    qreal descent = 0;
    [[nodiscard]] qreal height() const { return ascent + descent; }
};

// Ascent and descent are maximised separately because the pieces share a baseline: the tallest
// part above it and the deepest part below it may come from different fonts. An empty list
// measures 0 by 0.
LineMetrics measure(const QList<Piece> &pieces)
{
    LineMetrics metrics;
    for (const Piece &piece : pieces) {
        const QFontMetricsF fm(piece.font, &measureDevice());
        metrics.width += fm.horizontalAdvance(piece.text);
        metrics.ascent = std::max(metrics.ascent, fm.ascent());
        metrics.descent = std::max(metrics.descent, fm.descent());
    }
    return metrics;
}

// Draws the line with its top-left at `topLeft`; returns its metrics.
LineMetrics drawLine(QPainter &painter, const QList<Piece> &pieces, QPointF topLeft, const QColor &color)
{
    const LineMetrics metrics = measure(pieces);
    qreal x = topLeft.x();
    // drawText() takes a point on the baseline, so the line's largest ascent is added to the
    // requested top.
    const qreal baseline = topLeft.y() + metrics.ascent;
    painter.setPen(color);
    for (const Piece &piece : pieces) {
        painter.setFont(piece.font);
        painter.drawText(QPointF(x, baseline), piece.text);
        // Advances with the same metrics as measure(), so the pieces end at the returned width and
        // callers can align by it.
        x += QFontMetricsF(piece.font, &measureDevice()).horizontalAdvance(piece.text);
    }
    return metrics;
}

// `font` serves the non-ASCII runs only; ASCII runs take the display font at `size`, so the two
// sizes should agree for an even line.
QList<Piece> mixedPieces(const QString &text, const QFont &font, qreal size)
{
    QList<Piece> pieces;
    for (const TextRun &run : mixedFontRuns(text))
        pieces.append({run.text, run.ascii ? displayFont(size) : font});
    return pieces;
}

// Numbers get the large display font and the rest the unit size. The rest is split again, so a
// space or "/" within a unit is in the display font too.
QList<Piece> valuePieces(const QString &text, qreal numberSize, qreal unitSize)
{
    QList<Piece> pieces;
    for (const ValueRun &run : runs(text)) {
        if (run.number)
            pieces.append({run.text, displayFont(numberSize)});
        else
            pieces += mixedPieces(run.text, systemFont(unitSize, QFont::DemiBold), unitSize);
    }
    return pieces;
}

// A figure in one line, made smaller (down to `minimumScale`) when it is wider than `width`.
QList<Piece> fittedValue(const QString &text, qreal numberSize, qreal unitSize, qreal width, qreal minimumScale)
{
    QList<Piece> pieces = valuePieces(text, numberSize, unitSize);
    const qreal natural = measure(pieces).width;
    if (natural <= width || natural <= 0)
        return pieces;
    // A text 125 wide in a width of 100 gets scale 0.8, so 24 pt becomes 19.2 pt. One 200 wide
    // with a minimum of 0.6 stops at 0.6 and still takes about 120: the minimum wins over the
    // width.
    const qreal scale = std::max(minimumScale, width / natural);
    return valuePieces(text, numberSize * scale, unitSize * scale);
}

QList<Piece> fittedLabel(const QString &text, qreal size, qreal width, qreal minimumScale)
{
    QList<Piece> pieces = mixedPieces(text, systemFont(size, QFont::Normal), size);
    const qreal natural = measure(pieces).width;
    // A minimum scale of 1 or more means the label may not shrink, so it comes back at full size
    // even when it is too wide.
    if (natural <= width || natural <= 0 || minimumScale >= 1)
        return pieces;
    const qreal scaled = size * std::max(minimumScale, width / natural);
    return mixedPieces(text, systemFont(scaled, QFont::Normal), scaled);
}

QString webDomain()
{
    // QUrl finds a host only when the address has a scheme or a leading "//"; a bare name parses
    // as a path, and the whole string is shown instead.
    const QUrl site(siteBaseURL(L10n::currentLanguage()));
    return site.host().isEmpty() ? site.toString() : site.host();
}

// The vertical positions of the card's parts, shared by the drawing and the tests.
struct Layout {
    qreal titleTop = 18;
    qreal titleHeight = 0;
    qreal boxTop = 0;
    qreal figureRowHeight = 0;
    qreal streakRowTop = 0;
    qreal streakRowHeight = 0;
    qreal heatmapTop = 0;
    qreal boxBottom = 0;
    qreal quoteTop = 0;
    qreal sentenceTop = 0;
};

constexpr qreal kPadding = 18;
// 360 less 18 on each side, so 324.
constexpr qreal kBoxWidth = 360 - 2 * kPadding;
constexpr qreal kCellSide = 8.7;
constexpr qreal kCellGap = 2.4;
constexpr qreal kCellPitch = kCellSide + kCellGap;
// Seven cells and the six gaps between them: 60.9 + 14.4 = 75.3.
constexpr qreal kGridHeight = 7 * kCellSide + 6 * kCellGap;
constexpr qreal kHeatmapWidth = kHeatmapWeeks * kCellSide + (kHeatmapWeeks - 1) * kCellGap;
constexpr qreal kHairline = 0.5;
// The box width less 2 on each side: the sentence and the footer's rule start at kPadding + 2 = 20
// and end at 340.
constexpr qreal kSentenceWidth = 320;
constexpr qreal kSentenceMaximumHeight = 56;
constexpr qreal kSentenceLineSpacing = 5;

// The size has to stay equal to the 24 that layout() and paint() pass along with this font, or
// Latin and Chinese parts of the title would differ in size.
QFont titleFont() { return systemFont(24, QFont::Black); }

// Works from top to bottom, each position building on the one before, so a changed gap moves
// everything below it. Heights come from sample texts at full size, not from the card's data; a
// value that is shrunk to fit leaves its row as high as before.
Layout layout()
{
    Layout l;
    l.titleHeight = measure(mixedPieces(QStringLiteral("Velor"), titleFont(), 24)).height();
    l.boxTop = l.titleTop + l.titleHeight + 12;
    // The sample holds a digit and a Chinese character so that both the number font and the unit
    // font count towards the height.
    const qreal valueHeight = measure(valuePieces(QStringLiteral("0 字"), 24, 12)).height(); // l10n-ignore
    const qreal labelHeight = measure({{QStringLiteral("0"), systemFont(11, QFont::Normal)}}).height();
    l.figureRowHeight = 11 + valueHeight + 3 + labelHeight + 9;
    // Two figure rows, each followed by its hairline; paint() steps its rows by the same amount.
    l.streakRowTop = l.boxTop + 2 * (l.figureRowHeight + kHairline);
    const qreal streakValueHeight = measure(valuePieces(QStringLiteral("0 天"), 18, 10)).height(); // l10n-ignore
    const qreal streakLabelHeight = measure({{QStringLiteral("0"), systemFont(10, QFont::Normal)}}).height();
    // The leading 11 is the space above the streak cells, which paint() adds to their top and
    // takes off their height.
    l.streakRowHeight = 11 + streakValueHeight + 2 + streakLabelHeight;
    l.heatmapTop = l.streakRowTop + l.streakRowHeight + 9;
    // Below the grid come the gap of 4 at which drawHeatmap() puts the month names, 9 for the
    // names and 11 of padding.
    l.boxBottom = l.heatmapTop + kGridHeight + 4 + 9 + 11;
    l.quoteTop = l.boxBottom + 14;
    // 15 is the height at which paint() draws the quote mark, and 8 the gap under it.
    l.sentenceTop = l.quoteTop + 15 + 8;
    return l;
}

QDate cellDate(const QList<QDate> &columns, int column, int row)
{
    const QDate date = columns.value(column).addDays(row);
    // Close to the end of QDate's range addDays() gives an invalid date; the column's own first
    // day then stands in for it.
    return date.isValid() ? date : columns.value(column);
}

void drawFigureCell(QPainter &painter, QRectF cell, const QString &value, const QString &label)
{
    // Leaves 14 on either side of the cell.
    const qreal width = cell.width() - 28;
    const LineMetrics metrics = drawLine(painter, fittedValue(value, 24, 12, width, 0.6),
                                         QPointF(cell.left() + 14, cell.top() + 11), inkColor());
    painter.save();
    // The label is cut at the cell's inner width where the value is shrunk instead. The
    // surrounding save and restore keep this clip from affecting the next cell.
    painter.setClipRect(QRectF(cell.left() + 14, cell.top(), width, cell.height()));
    // Placed from the height of the value as drawn, so a shrunk value draws its label up with it.
    drawLine(painter, mixedPieces(label, systemFont(11, QFont::Normal), 11),
             QPointF(cell.left() + 14, cell.top() + 11 + metrics.height() + 3), secondaryColor());
    painter.restore();
}

// Unlike a figure cell this adds no padding of its own and sets no clip: the caller passes the
// inner rectangle, and both value and label shrink to its width, to 0.7 and 0.8 at the least.
void drawStreakCell(QPainter &painter, QRectF cell, qint64 days, const QString &label)
{
    const QString value = L10n::format(QStringLiteral("{0} 天"), {days});
    const LineMetrics metrics = drawLine(painter, fittedValue(value, 18, 10, cell.width(), 0.7), cell.topLeft(), inkColor());
    drawLine(painter, fittedLabel(label, 10, cell.width(), 0.8), QPointF(cell.left(), cell.top() + metrics.height() + 2),
             secondaryColor());
}

void drawBackground(QPainter &painter, QSizeF size)
{
    const QList<QColor> stops = backgroundStops();
    QLinearGradient linear(QPointF(0.4 * size.width(), 0), QPointF(0.6 * size.width(), size.height()));
    linear.setColorAt(0, stops[0]);
    linear.setColorAt(0.46, stops[1]);
    linear.setColorAt(1, stops[2]);
    painter.fillRect(QRectF(QPointF(0, 0), size), linear);
    // Without this the ellipses would be outlined with whatever pen the painter carries.
    painter.setPen(Qt::NoPen);
    for (const Blob &blob : blobs()) {
        const QPointF centre = blobCentre(blob, size);
        const qreal radius = blobDiameter(blob, size) / 2;
        // The table holds channels from 0 to 255, while fromRgbF() expects 0 to 1.
        const QColor colour = QColor::fromRgbF(float(blob.r / 255), float(blob.g / 255), float(blob.b / 255));
        QRadialGradient radial(centre, radius);
        radial.setColorAt(0, withOpacity(colour, blob.a));
        // Fades to the same colour at zero opacity exactly at the ellipse's radius, so no edge
        // shows.
        radial.setColorAt(1, withOpacity(colour, 0));
        painter.setBrush(radial);
        painter.drawEllipse(centre, radius, radius);
    }
}

void drawHeatmap(QPainter &painter, const Input &input, qreal top)
{
    const qreal left = kPadding + 16;
    const QList<QDate> columns = heatmapColumns(input.today, input.firstDayOfWeek);
    // The busiest recorded day sets the scale for the whole grid, so shades are relative to this
    // user's own maximum.
    const qint64 most = maxCount(input.dayCounts);
    painter.setPen(Qt::NoPen);
    for (int c = 0; c < columns.size(); ++c) {
        for (int r = 0; r < 7; ++r) {
            const QDate date = cellDate(columns, c, r);
            if (date > input.today)
                continue; // a future day keeps its place, unseen
            // A day missing from the map counts as 0 and still gets the faint empty shade.
            const auto found = input.dayCounts.find(date);
            painter.setBrush(cellColor(found == input.dayCounts.end() ? 0 : found->second, most));
            // Column 2, row 3 lands 22.2 right of `left` and 33.3 below `top`, as the pitch is
            // 11.1.
            painter.drawRoundedRect(QRectF(left + c * kCellPitch, top + r * kCellPitch, kCellSide, kCellSide), 2.2, 2.2);
        }
    }
    const QFont monthFont = systemFont(8, QFont::Medium);
    // drawLine() sets its own pen, so the names show although the cells were drawn with none.
    for (const MonthMark &mark : monthMarks(columns, input.locale))
        drawLine(painter, mixedPieces(mark.label, monthFont, 8), QPointF(left + mark.column * kCellPitch, top + kGridHeight + 4),
                 secondaryColor());
}

void drawSentence(QPainter &painter, const QString &sentence, qreal top)
{
    const QString broken = sentenceWithBreak(sentence);
    // Fitted on the text with its break already in, since the break can add a line and so decide
    // the size.
    const qreal size = fittedSentenceSize(broken, sentenceFont);
    QString text = broken;
    // QTextLayout does not break at a newline character; it needs the Unicode line separator.
    // sentenceHeight() makes the same replacement.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout textLayout(text, sentenceFont(size), &measureDevice());
    textLayout.setCacheEnabled(true);
    QTextOption option;
    // The wrap mode, the line width and the leading must match those in sentenceHeight(), or the
    // drawn lines would differ from the ones the size was chosen for.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    textLayout.setTextOption(option);
    qreal y = 0;
    textLayout.beginLayout();
    for (QTextLine line = textLayout.createLine(); line.isValid(); line = textLayout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(kSentenceWidth);
        line.setPosition(QPointF(0, y));
        // Each line is placed by hand, as QTextLayout stacks nothing itself; the spacing is the
        // one sentenceHeight() counts between lines.
        y += line.height() + kSentenceLineSpacing;
    }
    textLayout.endLayout();
    painter.setPen(inkColor());
    textLayout.draw(&painter, QPointF(kPadding + 2, top));
}

// Laid out upwards from the card's bottom edge, independent of layout(). If the logo's resource
// cannot be opened, the rule and the domain are still drawn.
void drawFooter(QPainter &painter, qreal scale)
{
    QFont domainFont = displayFont(9);
    domainFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    const QString domain = webDomain();
    const LineMetrics domainMetrics = measure({{domain, domainFont}});
    // At least the logo's maximum height, so both logo and domain can be centred in the same band.
    const qreal footerHeight = std::max<qreal>(10.5, domainMetrics.height());
    const qreal footerTop = kSize.height() - kPadding - footerHeight;
    painter.fillRect(QRectF(kPadding + 2, footerTop - 12 - kHairline, kSentenceWidth, kHairline), withOpacity(ruleColor(), 0.35));

    QFile file(QStringLiteral(":/Velor/resources/images/ShareLogo.svg"));
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray svg = file.readAll();
        // The colour is swapped in the SVG source, so it has to happen before the renderer parses
        // it.
        svg.replace("#1F1F24", inkColor().name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(svg);
        const QSizeF natural = renderer.defaultSize();
        QSizeF fitted = natural.scaled(QSizeF(42.0875, 10.5), Qt::KeepAspectRatio);
        // Drawn through an image at the device's resolution, so its opacity applies to the whole mark.
        QImage mark((fitted * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        mark.fill(Qt::transparent);
        {
            // Lives in its own block so that it has finished with `mark` before the image is drawn
            // onto the card.
            QPainter markPainter(&mark);
            markPainter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&markPainter, QRectF(QPointF(0, 0), QSizeF(mark.size())));
        }
        painter.save();
        painter.setOpacity(0.92);
        painter.drawImage(QRectF(QPointF(kPadding + 2, footerTop + (footerHeight - fitted.height()) / 2), fitted), mark);
        painter.restore();
    }
    // Starts the domain its own width left of the right margin, which makes it end at 340 like the
    // rule above.
    drawLine(painter, {{domain, domainFont}},
             QPointF(kSize.width() - kPadding - 2 - domainMetrics.width, footerTop + (footerHeight - domainMetrics.height()) / 2),
             ruleColor());
}

} // namespace

QColor inkColor() { return QColor::fromRgbF(0.17f, 0.17f, 0.17f); }
QColor secondaryColor() { return QColor::fromRgbF(0.45f, 0.45f, 0.45f); }
QColor ruleColor() { return QColor::fromRgbF(0.58f, 0.56f, 0.53f); }

QFont displayFont(qreal size)
{
    // Checked once, on the first call: the family must be registered with QFontDatabase before
    // that, or the fallback below stays in use for the rest of the run.
    static const bool available = QFontDatabase::families().contains(kDisplayFamily);
    QFont font;
    if (available) {
        // Qt goes through the families in order for each glyph, so Chinese characters missing from
        // the first one come from the second.
        font.setFamilies({kDisplayFamily, kChineseFamily});
        font.setWeight(QFont::Bold);
    } else {
        font.setFamilies({QGuiApplication::font().family(), kChineseFamily});
        font.setWeight(QFont::Black);
    }
    font.setPointSizeF(size);
    return font;
}

QFont systemFont(qreal size, QFont::Weight weight)
{
    QFont font;
    font.setFamilies({QGuiApplication::font().family(), kChineseFamily});
    font.setWeight(weight);
    font.setPointSizeF(size);
    return font;
}

QFont sentenceFont(qreal size)
{
    if (std::optional<QFont> card = CardFontRuntime::shared().font(size)) {
        QFont font = *card;
        // The copy keeps the card font's other attributes and gains fallback families for
        // characters it does not contain.
        font.setFamilies({card->family(), QGuiApplication::font().family(), kChineseFamily});
        font.setPointSizeF(size);
        return font;
    }
    return systemFont(size, QFont::DemiBold);
}

// Splits where ASCII and other characters meet: "3 天" gives "3 " and "天". It goes by UTF-16 units,
// which cannot tear a surrogate pair apart, since both halves are above 0x7F and fall in the same
// run.
QList<TextRun> mixedFontRuns(const QString &text)
{
    QList<TextRun> result;
    for (const QChar ch : text) {
        const bool ascii = ch.unicode() < 0x80;
        if (result.isEmpty() || result.last().ascii != ascii)
            result.append({QString(), ascii});
        result.last().text.append(ch);
    }
    return result;
}

QList<ValueRun> runs(const QString &text)
{
    // Code points rather than UTF-16 units, so that a character outside the basic plane is
    // classified as a whole.
    const QList<uint> points = text.toUcs4();
    const auto numeric = [](uint point) { return QChar::isNumber(char32_t(point)); };
    QList<ValueRun> result;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const uint point = points[i];
        bool number = numeric(point);
        // A comma or point belongs to the number only between two numeric characters: "1,234 字"
        // gives "1,234" and " 字", while the point ending "12." is text. The index checks come
        // first to keep the neighbours in range.
        if (!number && (point == ',' || point == '.') && i > 0 && i + 1 < points.size())
            number = numeric(points[i - 1]) && numeric(points[i + 1]);
        if (result.isEmpty() || result.last().number != number)
            result.append({QString(), number});
        result.last().text.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&point), 1));
    }
    return result;
}

// Breaks after one comma at most. A full-width comma takes precedence, even if a ", " comes
// earlier; for the latter the space is replaced by the break, so "Hello, world" becomes "Hello,"
// and "world" with no indent.
QString sentenceWithBreak(const QString &sentence)
{
    QString text = sentence;
    const qsizetype wide = text.indexOf(QChar(0xFF0C));
    if (wide >= 0)
        return text.insert(wide + 1, QLatin1Char('\n'));
    const qsizetype narrow = text.indexOf(QLatin1String(", "));
    if (narrow >= 0)
        return text.replace(narrow, 2, QStringLiteral(",\n"));
    return text;
}

qreal sentenceHeight(const QString &brokenSentence, const QFont &font)
{
    QString text = brokenSentence;
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout textLayout(text, font, &measureDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    textLayout.setTextOption(option);
    qreal height = 0;
    int lines = 0;
    textLayout.beginLayout();
    for (QTextLine line = textLayout.createLine(); line.isValid(); line = textLayout.createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(kSentenceWidth);
        height += line.height();
        ++lines;
    }
    textLayout.endLayout();
    // Spacing counts only between lines: three lines of 15 make 45 + 10 = 55, which just fits the
    // maximum of 56.
    return height + kSentenceLineSpacing * std::max(lines - 1, 0);
}

// Tries 18 pt and goes down in steps of 0.5. `layouts` may be null; otherwise it receives the
// number of measurements, ten at most (18 down to 13.5).
qreal fittedSentenceSize(const QString &brokenSentence, const std::function<QFont(qreal)> &font, int *layouts)
{
    qreal size = 18;
    int measured = 0;
    for (;;) {
        ++measured;
        if (sentenceHeight(brokenSentence, font(size)) <= kSentenceMaximumHeight)
            break;
        size -= 0.5;
        // 13 is the floor and is returned without being measured, so a very long sentence may
        // still be taller than the maximum at that size.
        if (size <= 13) {
            size = 13;
            break;
        }
    }
    if (layouts)
        *layouts = measured;
    return size;
}

QList<QDate> heatmapColumns(QDate today, Qt::DayOfWeek firstDayOfWeek)
{
    // Days since the week began; adding 7 keeps the remainder from going negative. For a Wednesday
    // (3) in a week starting on Sunday (7) it is (3 - 7 + 7) % 7 = 3.
    const int offset = (today.dayOfWeek() - int(firstDayOfWeek) + 7) % 7;
    QDate weekStart = today.addDays(-offset);
    if (!weekStart.isValid())
        weekStart = today;
    // Goes back one week less than the number of columns, so the last column is the week that
    // holds today.
    QDate start = weekStart.addDays(-7 * (kHeatmapWeeks - 1));
    if (!start.isValid())
        start = weekStart;
    QList<QDate> columns;
    for (int k = 0; k < kHeatmapWeeks; ++k) {
        const QDate column = start.addDays(7 * k);
        // An unrepresentable date is replaced rather than skipped, which keeps the list at
        // kHeatmapWeeks entries.
        columns.append(column.isValid() ? column : start);
    }
    return columns;
}

qint64 maxCount(const std::map<QDate, qint64> &dayCounts)
{
    qint64 most = 0;
    for (const auto &[day, count] : dayCounts)
        most = std::max(most, count);
    // Never below 1, so it can serve as a divisor even with no counts at all.
    return most < 2 ? 1 : most;
}

// The bounds are exclusive: of a maximum of 10, a count of 5 gives 0.62 and a count of 1, exactly
// 0.1, gives 0.22. Zero or less gives the faint 0.06, so an empty day remains visible.
double cellOpacity(qint64 count, qint64 maxCount)
{
    if (count <= 0)
        return 0.06;
    const double ratio = double(count) / double(std::max<qint64>(maxCount, 1));
    if (ratio > 0.66)
        return 0.92;
    if (ratio > 0.33)
        return 0.62;
    if (ratio > 0.1)
        return 0.38;
    return 0.22;
}

QColor cellColor(qint64 count, qint64 maxCount) { return withOpacity(inkColor(), cellOpacity(count, maxCount)); }

QList<MonthMark> monthMarks(const QList<QDate> &columns, const QString &locale)
{
    // A skeleton names the wanted fields and leaves their form to the locale.
    const DateFormatter formatter(QStringLiteral("MMM"), DateFormatter::Form::skeleton, locale);
    QList<MonthMark> marks;
    std::optional<std::pair<int, int>> previous; // (year, month)
    for (int c = 0; c < columns.size(); ++c) {
        const QDate d = columns[c];
        const std::pair<int, int> month{d.year(), d.month()};
        if (previous == month)
            continue;
        // The first column is named only if it starts in the first seven days of its month. With
        // columns starting on 24 March, 31 March and 7 April, March gets no name and April is
        // named at column 2.
        const bool eligible = c > 0 || d.day() <= 7;
        // Names need at least three columns between their starts, 33.3 units, to have room.
        // Formatting noon rather than midnight keeps a small clock shift from reaching the
        // neighbouring day.
        if (eligible && (marks.isEmpty() || c - marks.last().column > 2))
            marks.append({c, formatter.format(d.startOfDay().addSecs(12 * 3600))});
        // Recorded even when no name was added, so a month that was passed over is not named at a
        // later column.
        previous = month;
    }
    return marks;
}

const QList<Blob> &blobs()
{
    static const QList<Blob> table{
        {170, 214, 250, 0.62, 0.62, 0.16, 0.70, 0.07, 0.05, 20, 30, 0.0},
        {196, 226, 252, 0.55, 0.70, 0.86, 0.36, 0.06, 0.07, 30, 20, 1.7},
        {214, 208, 255, 0.34, 0.55, 0.80, 0.92, 0.08, 0.04, 30, 30, 3.1},
        {255, 255, 255, 0.85, 0.66, 0.30, 0.16, 0.05, 0.05, 20, 20, 4.4},
        {150, 206, 248, 0.38, 0.36, 0.46, 1.02, 0.10, 0.03, 15, 20, 2.2},
    };
    return table;
}

// drawBackground() reads these by index, so the list must keep at least three colours.
QList<QColor> backgroundStops() { return {QColor(246, 248, 252), QColor(238, 242, 248), QColor(232, 238, 247)}; }

QPointF blobCentre(const Blob &blob, QSizeF size)
{
    // The slow drift, frozen at t = 12 s: 2π · 12 = 24π.
    constexpr double drift = 24 * std::numbers::pi;
    // Positions are fractions of the card's size; the sine and cosine move the centre about its
    // base position by a bounded amount. With the time fixed, the same size always gives the same
    // picture.
    const double x = blob.x + blob.ax * std::sin(drift / blob.p + blob.phase);
    const double y = blob.y + blob.ay * std::cos(0.83 * blob.phase + drift / blob.q + 1.3);
    return {x * size.width(), y * size.height()};
}

// For a size of 360 by 400 the larger of 360 and 300 counts, so a radius of 0.5 gives a diameter
// of 360.
qreal blobDiameter(const Blob &blob, QSizeF size) { return 2 * blob.radius * std::max(size.width(), 0.75 * size.height()); }

// Expects a painter whose units are card points on a 72 dpi device, and leaves its state as it
// found it.
void paint(QPainter &painter, const Input &input)
{
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Read from the transform so that the logo and the quote mark, which are drawn through images,
    // get enough pixels. It takes the horizontal scale for both directions.
    const qreal scale = painter.deviceTransform().m11();
    const Layout l = layout();
    drawBackground(painter, kSize);

    drawLine(painter, mixedPieces(L10n::format(QStringLiteral("我的 Velor")), titleFont(), 24),
             QPointF(kPadding + 2, l.titleTop), inkColor());

    // The figures' box.
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(Qt::white, 0.9));
    painter.drawRoundedRect(QRectF(kPadding, l.boxTop, kBoxWidth, l.boxBottom - l.boxTop), 18, 18);
    const QColor divider = withOpacity(inkColor(), 0.08);
    // Two cells and the hairline between them fill the box: 161.75 + 0.5 + 161.75 = 324.
    const qreal cellWidth = (kBoxWidth - kHairline) / 2;
    const VelorInsights::Stats &s = input.stats;
    const struct {
        QString leftValue, leftLabel, rightValue, rightLabel;
    } rows[2] = {
        {L10n::format(QStringLiteral("{0} 字"), {L10n::formatNumber(s.chars)}), L10n::format(QStringLiteral("已听写")),
         VelorInsights::durationText(s.savedSeconds), L10n::format(QStringLiteral("节省时间"))},
        {L10n::format(QStringLiteral("{0} 字/分钟"), {s.charsPerMinute}), L10n::format(QStringLiteral("平均语速")),
         VelorInsights::durationText(s.dictateSeconds), L10n::format(QStringLiteral("听写时间"))},
    };
    for (int i = 0; i < 2; ++i) {
        const qreal top = l.boxTop + i * (l.figureRowHeight + kHairline);
        drawFigureCell(painter, QRectF(kPadding, top, cellWidth, l.figureRowHeight), rows[i].leftValue, rows[i].leftLabel);
        painter.fillRect(QRectF(kPadding + cellWidth, top, kHairline, l.figureRowHeight), divider);
        drawFigureCell(painter, QRectF(kPadding + cellWidth + kHairline, top, cellWidth, l.figureRowHeight), rows[i].rightValue,
                       rows[i].rightLabel);
        // Drawn under the second row as well, where it separates the figures from the streaks.
        painter.fillRect(QRectF(kPadding, top + l.figureRowHeight, kBoxWidth, kHairline), divider);
    }
    // 16 of padding on each side leaves 292, so about 97.3 for each of the three cells.
    const qreal streakWidth = (kBoxWidth - 32) / 3;
    const std::pair<qint64, QString> streakCells[3] = {
        {s.streaks.active, L10n::format(QStringLiteral("活跃天数"))},
        {s.streaks.current, L10n::format(QStringLiteral("当前连续天数"))},
        {s.streaks.longest, L10n::format(QStringLiteral("最长连续天数"))},
    };
    for (int i = 0; i < 3; ++i)
        drawStreakCell(painter, QRectF(kPadding + 16 + i * streakWidth, l.streakRowTop + 11, streakWidth, l.streakRowHeight - 11),
                       streakCells[i].first, streakCells[i].second);
    drawHeatmap(painter, input, l.heatmapTop);

    // Rendered at device pixels and drawn into 18 by 15 units, so it stays sharp at larger scales.
    // A null image is skipped and its space stays empty.
    const QImage quote = VelorSymbols::render(QStringLiteral("quote.opening"), inkColor(), (QSizeF(18, 15) * scale).toSize());
    if (!quote.isNull())
        painter.drawImage(QRectF(kPadding + 2, l.quoteTop, 18, 15), quote);
    drawSentence(painter, input.sentence, l.sentenceTop);
    drawFooter(painter, scale);
    painter.restore();
}

QImage render(const Input &input, qreal scale)
{
    QImage image((kSize * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // A scale of 0 or a failed allocation yields a null image, which encodePNG() turns into empty
    // bytes.
    if (image.isNull())
        return image;
    // Must match measureDevice(): fonts are sized in points, so another resolution would draw them
    // larger or smaller than they were measured.
    image.setDotsPerMeterX(kDotsPerMeterAt72);
    image.setDotsPerMeterY(kDotsPerMeterAt72);
    // A new QImage holds uninitialised pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    paint(painter, input);
    painter.end();
    return image;
}

// An empty result means failure, either a null image or an encoder error.
QByteArray encodePNG(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 70 is zlib level 2 of 9: about half the default's time for the whole copy or save.
    if (!image.save(&buffer, "PNG", 70))
        return {};
    return bytes;
}

// Repeats the position formula of drawHeatmap(), so the two must change together. Column 0, row 0
// starts at x = 34; the indices are not checked against the grid.
QRectF heatmapCellRect(const Input &, int column, int row)
{
    const Layout l = layout();
    return {kPadding + 16 + column * kCellPitch, l.heatmapTop + row * kCellPitch, kCellSide, kCellSide};
}

} // namespace InsightsCard
