#pragma once

#include "network/QuotaSnapshot.h"
#include "shortcuts/KeyboardShortcut.h"
#include "shortcuts/ShortcutAction.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

// The rules of the dashboard, the main window's home page (DashboardView.qml): its figures,
// the shortcuts it lists and where its version footer goes.
namespace DashboardView {

// "{0} 秒" below a minute, "{0} 分" below an hour, else "{0} 小时 {1} 分" or "{0} 小时" on the hour,
// in plain digits; a negative count reads "0 秒".
[[nodiscard]] QString durationText(qint64 seconds);
// The filled fraction of a usage window: used (raised to 0) over the limit (raised to 1), capped
// at 1. The sidebar's usage bar uses it too.
[[nodiscard]] double usageRatio(const QuotaWindow &window);
// "{0} / {1} 字": used raised to 0, the limit as it is, both grouped.
[[nodiscard]] QString usageText(const QuotaWindow &window);
// The total's text: "{0} 字" with the count grouped.
[[nodiscard]] QString charactersText(qint64 characters);
// "{0} 字/分钟" in plain digits.
[[nodiscard]] QString speedText(qint64 charactersPerMinute);

// "<short version> (<build>)" with "?" for a missing value: "1.4.2 (318)".
[[nodiscard]] QString versionText(const std::optional<QString> &shortVersion, const std::optional<QString> &build);
// ... of the running build.
[[nodiscard]] QString versionText();

// Dictate, translate and ask in that order, without translate while the server switches
// "translation" off and without ask while it switches "sayIt" off.
[[nodiscard]] QList<ShortcutAction> visibleShortcutActions(const std::optional<Entitlements> &entitlements);
// The binding shown for an action: the last of its list (none for an empty list), or its default
// binding when the table has no entry for it.
[[nodiscard]] std::optional<KeyboardShortcut> displayedBinding(const ShortcutMap &shortcuts, ShortcutAction action);

// Where the version footer sits over the page: from 20 px left of the rail to the scroller (the
// page is `width` wide, the scroller `scrollerWidth`), its texts `inset` px in from the right end
// so they line up with the rail's trailing edge. Until the rail reports its frame (in the page's
// co-ordinates) it is taken to be 204 px wide and 32 px from the right edge. Nothing negative.
struct FooterGeometry {
    double left = 0;
    double right = 0;
    double inset = 0;
    double width = 0;

    friend bool operator==(const FooterGeometry &, const FooterGeometry &) = default;
};
inline constexpr double kRailWidth = 204;
inline constexpr double kAssumedRailTrailingMargin = 32;
[[nodiscard]] FooterGeometry footerGeometry(double width, double scrollerWidth, const std::optional<QRectF> &railFrame);

} // namespace DashboardView
