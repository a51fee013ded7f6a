/*
 * Computes the sideways shift that centres a bracket's ink on its advance. The font overload first
 * rejects glyphs that are no candidates, then looks in a process-wide cache. On a miss it measures
 * the glyph and hands the edges to the numeric overload, which applies threshold and limit. One
 * mutex guards the cache and is not held while measuring.
 */
#include "context/KeycapInkCentering.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

struct Cache {
    std::mutex lock;
    QHash<QString, double> shifts;
};

Cache &cache()
{
    static Cache instance; // created once, thread-safe
    return instance;
}

// A double as its shortest round-trip text, always with a fraction or exponent ("17.0", "10.5").
QString sizeText(double size)
{
    QString text = QString::number(size, 'g', QLocale::FloatingPointShortest);
    // Format 'g' writes 17.0 as "17", which becomes "17.0" here; 1e+20 already has its exponent,
    // and infinity and NaN stay as they are.
    if (std::isfinite(size) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

double fontSize(const QFont &font)
{
    // pointSizeF() is -1 for a font whose size was set in pixels; the pixel size then stands in.
    return font.pointSizeF() > 0 ? font.pointSizeF() : double(font.pixelSize());
}

double measure(const QString &glyph, const QFont &font, double size)
{
    if (glyph.isEmpty())
        return 0;
    // The metrics fall back to another font for characters the given one lacks.
    const QFontMetricsF metrics(font);
    const double advance = metrics.horizontalAdvance(glyph);
    const QRectF ink = metrics.tightBoundingRect(glyph);
    if (ink.isEmpty())
        return 0;
    return KeycapInkCentering::offset(glyph, advance, ink.left(), ink.right(), size);
}

} // namespace

namespace KeycapInkCentering {

bool isCandidate(const QString &glyph)
{
    const QList<uint> scalars = glyph.toUcs4();
    if (scalars.size() != 1)
        return false;
    const QChar::Category category = QChar::category(scalars.front());
    return category == QChar::Punctuation_Open || category == QChar::Punctuation_Close;
}

double offset(const QString &glyph, double advance, double inkMinX, double inkMaxX, double fontSize)
{
    // The comparisons are negated so that NaN also gives 0.
    if (!isCandidate(glyph) || !(fontSize > 0) || !(advance > 0) || !(inkMaxX > inkMinX))
        return 0;
    // Advance 20 with ink from 12 to 18 at size 20 gives 10 - 15 = -5, beyond the threshold of 2
    // and inside the limit of 9, so -5 is returned. Ink from 9 to 13 gives -1, which becomes 0.
    const double shift = advance * 0.5 - (inkMinX + inkMaxX) * 0.5;
    if (!(std::abs(shift) > minimumShiftRatio * fontSize))
        return 0;
    const double limit = maximumShiftRatio * fontSize;
    return std::clamp(shift, -limit, limit);
}

double offset(const QString &glyph, const QFont &font)
{
    if (!isCandidate(glyph))
        return 0;
    const double size = fontSize(font);
    // QFont::key() names the whole font description (family, style, weight, size ...).
    const QString key = glyph + QLatin1Char('|') + sizeText(size) + QLatin1Char('|') + font.key();
    Cache &shared = cache();
    {
        const std::lock_guard guard(shared.lock);
        const auto found = shared.shifts.constFind(key);
        if (found != shared.shifts.constEnd())
            return *found;
    }
    // Two threads that miss the same key may both measure it; the later insert then replaces an
    // equal value. A shift of 0 is cached too.
    const double shift = measure(glyph, font, size);
    const std::lock_guard guard(shared.lock);
    shared.shifts.insert(key, shift);
    return shift;
}

void clearCache()
{
    Cache &shared = cache();
    const std::lock_guard guard(shared.lock);
    shared.shifts.clear();
}

qsizetype cacheSize()
{
    Cache &shared = cache();
    const std::lock_guard guard(shared.lock);
    return shared.shifts.size();
}

} // namespace KeycapInkCentering
