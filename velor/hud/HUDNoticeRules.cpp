/*
 * Measures and places the notices, tips and strips around the capsule. Text is measured through
 * CapsuleMetrics and screens come from FloatingPanelSystem; the rest is arithmetic on the
 * arguments, and nothing is kept between calls. basicTipSize gives the size that basicTipOrigin
 * takes, and visibleAreaAround can supply the area the placing functions clamp to.
 */
#include "hud/HUDNoticeRules.h"

#include "delivery/DictLearnNotice.h"
#include "hud/CapsuleMetrics.h"

#include "platform/windows/FloatingPanelSystem.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace HUDNoticeRules {

using CapsuleMetrics::Weight;

double noticeWidth(const QString &message, const std::optional<QString> &actionTitle)
{
    // Rounded up so a fractional width never loses its last pixel. A message of 99.3 counts as 100
    // and gives 137 alone; with an action title of 30 it gives 194.
    const double m = std::ceil(CapsuleMetrics::textWidth(message, 14, Weight::semibold));
    if (!actionTitle)
        return m + 1 + 18 + 18;
    const double a = std::ceil(CapsuleMetrics::textWidth(*actionTitle, 13, Weight::semibold));
    return m + 1 + 18 + 12 + a + 1 + 24 + 8;
}

HUDStatusLineFit noticeFit(const QString &message, const std::optional<QString> &actionTitle)
{
    // For a message alone this leaves m + 1, one pixel more than the text: 137 becomes 101.
    return {noticeWidth(message, actionTitle) - 36, 1};
}

QString quotedTerm(const QString &term, AppLanguage language)
{
    const QString shown = DictLearnNotice::shortTerm(term);
    // There is no default, so a new language without a case falls through to the curly quotes
    // below.
    switch (language) {
    case AppLanguage::simplifiedChinese:
    case AppLanguage::traditionalChinese:
    case AppLanguage::japanese:
        return QStringLiteral("「") + shown + QStringLiteral("」");
    case AppLanguage::english:
    case AppLanguage::korean:
    case AppLanguage::vietnamese:
        break;
    }
    return QStringLiteral("“") + shown + QStringLiteral("”");
}

QString basicTipCounterKey(ShortcutHUDView::Mode mode)
{
    // The mode's raw text is part of the key, so changing that text starts the count afresh.
    return QStringLiteral("velor.desktop.shortcutTips.recording.") + ShortcutHUDView::rawValue(mode);
}

QSize basicTipSize(const QString &text)
{
    const QFontMetricsF metrics(CapsuleMetrics::font(13, Weight::medium));
    // The height of 1e6 leaves the wrapping bounded by width alone. A word too long to break can
    // still measure wider than 460, hence the cap of 484 below.
    const QRectF measured = metrics.boundingRect(QRectF(0, 0, 460, 1e6), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    const int width = int(std::min(std::ceil(measured.width()) + 24, 484.0));
    const int height = int(std::ceil(measured.height()) + 16);
    return {width, height};
}

// The basic tip's bottom edge above the capsule's centre.
constexpr double kTipAboveCapsuleCentre = 64;

QPoint basicTipOrigin(const QRect &capsule, const QRect &area, const QSize &size)
{
    // Halved as a double, because QRect::center() rounds to whole pixels.
    const double centreX = capsule.x() + capsule.width() / 2.0;
    const double centreY = capsule.y() + capsule.height() / 2.0;
    double x = centreX - size.width() / 2.0;
    x = std::max(x, double(area.left()) + 8);
    // Applied after the left limit, so the right edge wins when the area is too narrow for both.
    // With an area 0 to 1920 wide, a 124 wide tip centred on 1860 moves from 1798 to 1788.
    x = std::min(x, double(area.x() + area.width()) - size.width() - 8);
    // Near the top of the area the limit wins and the tip comes closer to the capsule, or over it.
    const double y = std::max(centreY - kTipAboveCapsuleCentre - size.height(), double(area.top()) + 8);
    return {int(std::lround(x)), int(std::lround(y))};
}

int reachAboveVisibleBottom()
{
    // The capsule's centre measured up from the visible bottom. The "M" below only supplies the
    // height of one line.
    const double centre = CapsuleMetrics::panelHeight / 2 - CapsuleMetrics::panelBelowVisibleBottom;
    return int(std::ceil(centre + kTipAboveCapsuleCentre + basicTipSize(QStringLiteral("M")).height() + 8));
}

QPoint languagePanelOrigin(const QRect &anchor, bool processing)
{
    // The bottom edge is 37 above the centre at rest, but 0.84 below it while processing. The
    // result is not clamped to a screen.
    const double offset = processing ? 17.16 : 55;
    const double centreX = anchor.x() + anchor.width() / 2.0;
    const double centreY = anchor.y() + anchor.height() / 2.0;
    const double bottom = centreY - (offset + 8 - 26);
    return {int(std::lround(centreX - 128)), int(std::lround(bottom - languagePanelSize.height()))};
}

QPoint liveCaptionOrigin(const QRect &capsule, const QRect &area, double offset)
{
    const double centreX = capsule.x() + capsule.width() / 2.0;
    const double centreY = capsule.y() + capsule.height() / 2.0;
    double x = centreX - 90;
    x = std::max(x, double(area.left()) + 8);
    x = std::min(x, double(area.x() + area.width()) - liveCaptionSize.width() - 8);
    const double y = std::max(centreY - offset - 6 - liveCaptionSize.height(), double(area.top()) + 8);
    return {int(std::lround(x)), int(std::lround(y))};
}

QRect visibleAreaAround(const QRect &rect)
{
    const QList<FloatingPanelSystem::Screen> screens = FloatingPanelSystem::shared().screens();
    for (const FloatingPanelSystem::Screen &screen : screens) {
        // Tested against the whole frame, so a rectangle over a taskbar still finds its screen,
        // while the area returned leaves the reserved part out.
        if (screen.frame.contains(rect.center()))
            return screen.available;
    }
    if (!screens.isEmpty())
        return screens.constFirst().available;
    return rect;
}

} // namespace HUDNoticeRules
