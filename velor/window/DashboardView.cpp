/*
 * Turns raw counts, quota windows, shortcut tables and page sizes into the texts, fractions and
 * positions the dashboard shows. The functions keep no state: each result comes from the
 * arguments, the current language and, for the version line, the bundle's own values. Out-of-range
 * input is clamped here, so the page can bind to the results directly.
 */
#include "window/DashboardView.h"
#include "window/VelorInsights.h"

#include "app/GroupedNumberFormatter.h"
#include "app/L10n.h"
#include "core/BundleInfo.h"
#include "remoteconfig/ServerFeature.h"

#include <algorithm>

namespace {

// Grouped with ","; the formatter has a text for every value.
QString grouped(qint64 value)
{
    return groupedNumberFormatter().string(value);
}

// Tests for the explicit off state alone; a feature in another state stays listed.
bool switchedOff(ServerFeature feature, const std::optional<Entitlements> &entitlements)
{
    return Entitlements::featureState(feature, entitlements) == ServerFeatureState::off;
}

} // namespace

namespace DashboardView {

QString durationText(qint64 seconds)
{
    return VelorInsights::durationText(std::max<qint64>(seconds, 0));
}

double usageRatio(const QuotaWindow &window)
{
    const double used = static_cast<double>(std::max<qint64>(window.used, 0));
    // The lower bound of 1 keeps the division defined: 5 used of a limit of 0 gives 5 / 1, capped
    // to a full bar.
    const double limit = static_cast<double>(std::max<qint64>(window.limit, 1));
    return std::min(used / limit, 1.0);
}

QString usageText(const QuotaWindow &window)
{
    return L10n::format(QStringLiteral("{0} / {1} 字"), {grouped(std::max<qint64>(window.used, 0)), grouped(window.limit)});
}

QString charactersText(qint64 characters)
{
    return L10n::format(QStringLiteral("{0} 字"), {grouped(characters)});
}

QString speedText(qint64 charactersPerMinute)
{
    return L10n::format(QStringLiteral("{0} 字/分钟"), {charactersPerMinute});
}

QString versionText(const std::optional<QString> &shortVersion, const std::optional<QString> &build)
{
    return QStringLiteral("%1 (%2)").arg(shortVersion.value_or(QStringLiteral("?")), build.value_or(QStringLiteral("?")));
}

QString versionText()
{
    return versionText(BundleInfo::shortVersion(), BundleInfo::buildVersion());
}

QList<ShortcutAction> visibleShortcutActions(const std::optional<Entitlements> &entitlements)
{
    QList<ShortcutAction> actions{ShortcutAction::dictate};
    if (!switchedOff(ServerFeature::translation, entitlements))
        actions << ShortcutAction::translate;
    if (!switchedOff(ServerFeature::sayIt, entitlements))
        actions << ShortcutAction::ask;
    return actions;
}

std::optional<KeyboardShortcut> displayedBinding(const ShortcutMap &shortcuts, ShortcutAction action)
{
    const auto entry = shortcuts.find(action);
    if (entry == shortcuts.end())
        return KeyboardShortcut::defaultShortcut(action);
    // constLast() needs a non-empty list, so this case has to return first.
    if (entry->second.isEmpty())
        return std::nullopt;
    return entry->second.constLast();
}

FooterGeometry footerGeometry(double width, double scrollerWidth, const std::optional<QRectF> &railFrame)
{
    // For a page 1000 wide, a scroller of 15 and no rail yet, the rail spans 764 to 968. That
    // gives right 985, left 744, inset 17 and width 241.
    const QRectF rail = railFrame.value_or(QRectF(width - kAssumedRailTrailingMargin - kRailWidth, 0, kRailWidth, 0));
    FooterGeometry geometry;
    geometry.right = std::max(width - scrollerWidth, 0.0);
    geometry.left = std::max(rail.left() - 20, 0.0);
    geometry.inset = std::max(geometry.right - rail.right(), 0.0);
    geometry.width = std::max(geometry.right - geometry.left, 0.0);
    return geometry;
}

} // namespace DashboardView
