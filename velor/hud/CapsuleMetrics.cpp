/*
 * Works out the capsule's widths, its choice of content and the look of its wave bars as functions
 * of their arguments; only the text widths also depend on the application font. The chip, shimmer
 * and status widths go through textWidth, which measures with font. The tests in content and
 * contentKey follow the same order, notice, processing, recording, status, and should change
 * together.
 */
#include "hud/CapsuleMetrics.h"

#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace CapsuleMetrics {

QFont font(double pixelSize, Weight weight)
{
    QFont font = QGuiApplication::font();
    // Pixel sizes are whole numbers in QFont and must be above 0, hence the rounding and the floor
    // of 1.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(weight == Weight::semibold ? QFont::DemiBold : QFont::Medium);
    return font;
}

double textWidth(const QString &text, double pixelSize, Weight weight)
{
    // A pixel size with a fraction (12.3) is measured ten times larger and scaled back: advances
    // grow linearly with the size, and a large size keeps hinting out of the result.
    const bool whole = pixelSize == std::round(pixelSize);
    // 12.3 is measured at 123 and the width then multiplied by 12.3 / 123; font alone would round
    // it to 12.
    const double measuredSize = whole ? pixelSize : std::round(pixelSize * 10);
    const double width = QFontMetricsF(font(measuredSize, weight)).horizontalAdvance(text);
    return whole ? width : width * pixelSize / measuredSize;
}

double limited(double value, double a, double b)
{
    if (value < a)
        return a;
    if (value > b)
        return b;
    return value;
}

double recordingChipWidth(const QString &title)
{
    // A title 80.2 wide gives 81 + 11 = 92, raised to 116; one 150 wide gives 161.
    return limited(std::ceil(textWidth(title, 13, Weight::medium)) + 3 + 7 + 1, 116, 194);
}

double processingChipWidth(const QString &title)
{
    return limited(std::ceil(textWidth(title, 18, Weight::semibold)) + 3 + 9 + 1, 94, 262);
}

double shimmerWidth(const QString &text)
{
    return limited(std::ceil(textWidth(text, 18, Weight::semibold)) + 1, 94, 262);
}

double statusTextWidth(const QString &text, const HUDStatusLineFit &fit)
{
    if (fit.lineLimit != 1)
        return fit.maxWidth;
    // The cap is applied last, so a maxWidth below 94 wins over the minimum.
    return std::min(std::max(94.0, std::ceil(textWidth(text, 15, Weight::semibold)) + 1), fit.maxWidth);
}

// A maxWidth of 200 gives 272, raised to 330; 300 gives 372, and a panel of 440.
double capsuleFrameWidth(const HUDStatusLineFit &fit) { return std::max(fit.maxWidth + 72, 330.0); }
double panelWidth(const HUDStatusLineFit &fit) { return capsuleFrameWidth(fit) + 68; }

Content content(bool hasNotice, bool isProcessing, bool hasChip, bool hasCancelOrConfirm)
{
    if (hasNotice)
        return Content::notice;
    if (isProcessing)
        return hasChip ? Content::processingChip : Content::shimmer;
    if (hasCancelOrConfirm)
        return hasChip ? Content::recordingWithChip : Content::recording;
    return Content::status;
}

QString contentKey(const KeyInput &input)
{
    // The prefix keeps a notice and a status with the same words apart, and the action title is
    // included so that a new button also changes the key.
    if (input.noticeMessage)
        return QStringLiteral("notice|") + *input.noticeMessage + QLatin1Char('|') + input.noticeActionTitle.value_or(QString());
    if (input.isProcessing)
        return QStringLiteral("processing|") + input.chipTitle.value_or(input.subtitle.value_or(QString()));
    // The key is constant while recording, so a new subtitle or chip title does not animate the
    // capsule.
    if (input.hasCancelOrConfirm)
        return QStringLiteral("recording");
    return QStringLiteral("status|") + input.subtitle.value_or(ShortcutHUDView::rawValue(input.mode));
}

bool showsPillRow(bool isProcessing, bool isMicWarming, bool hasNotice, bool hasCancelOrConfirm)
{
    return !isProcessing && !isMicWarming && !hasNotice && hasCancelOrConfirm;
}

QString chipTitle(const std::optional<QString> &publishedSubtitle, const QString &translationTitle)
{
    // A subtitle that is set but empty still wins; only a missing one falls back.
    return publishedSubtitle.value_or(translationTitle);
}

double waveBarHeight(const QList<double> &bars, int index)
{
    // A list shorter than the row of bars is allowed: the bars beyond it rest at the minimum
    // height.
    if (index < 0 || index >= bars.size())
        return 3;
    return std::max(bars.at(index) * 28, 3.0);
}

double waveBarOpacity(int index, bool warming)
{
    // Bar 6 is the middle one, at 0.98; bars 0 and 12 fall to 0.80, or 0.36 while warming.
    return (0.98 - 0.18 * std::abs(index - 6) / 6.0) * (warming ? 0.45 : 1.0);
}

double waveBarDelay(int index, bool warming)
{
    // The change spreads outwards from the middle: bar 6 starts at once, bars 0 and 12 after 0.15
    // s.
    return warming ? 0.0 : std::abs(index - 6) * 0.025;
}

} // namespace CapsuleMetrics
