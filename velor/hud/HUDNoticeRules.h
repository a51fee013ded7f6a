#pragma once

#include "app/AppLanguage.h"
#include "hud/ShortcutHUDView.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

// The measuring and placing rules of the capsule's notices, the basic recording tip and the
// live-caption strip, kept apart from the panels so they can be tested as tables. Rectangles are
// in screen coordinates with the origin at the top left; widths in logical pixels of the
// application's UI font.
namespace HUDNoticeRules {

// The notice's width: m + 37 for a message alone, m + a + 64 with an action button, m and a being
// the rounded-up widths of the message (14 px semibold) and of the action title (13 px semibold).
[[nodiscard]] double noticeWidth(const QString &message, const std::optional<QString> &actionTitle);
// The status fit a notice of that width asks of the capsule: {width − 36, one line}.
[[nodiscard]] HUDStatusLineFit noticeFit(const QString &message, const std::optional<QString> &actionTitle);

// The learned term in the notice, shortened and quoted the way the interface language quotes:
// 「…」 in Chinese and Japanese, “…” otherwise.
[[nodiscard]] QString quotedTerm(const QString &term, AppLanguage language);

// Where the count of basic recording tips of a mode is kept: the prefix and the mode's Chinese
// status text (never localised).
[[nodiscard]] QString basicTipCounterKey(ShortcutHUDView::Mode mode);
inline constexpr qint64 basicTipMaxShowings = 3;
inline const char *const introSeenKey = "velor.desktop.shortcutTips.introSeen";

// The tip's size: its text at 13 px medium wrapped in 460 px, plus 24 × 16 of padding, never
// wider than 484.
[[nodiscard]] QSize basicTipSize(const QString &text);
// Centred above the capsule, its bottom 64 px above the capsule's centre, kept 8 px inside the
// area on the left, right and top.
[[nodiscard]] QPoint basicTipOrigin(const QRect &capsule, const QRect &area, const QSize &size);
// How far above the bottom of a screen's visible area the capsule and a one-line tip over it
// reach (a window's controls there are covered while a round runs).
[[nodiscard]] int reachAboveVisibleBottom();

// The language list's panel (256 × 304) above its anchor: centred on it, its bottom edge
// (offset + 8 − 26) above the anchor's centre, the offset 17.16 while the anchor thinks, else 55.
[[nodiscard]] QPoint languagePanelOrigin(const QRect &anchor, bool processing);
inline constexpr QSize languagePanelSize{256, 304};

// The caption strip (180 × 28) above the capsule: centred on it and kept 8 px inside the area at
// the sides and the top; its bottom edge (offset + 6) above the capsule's centre.
[[nodiscard]] QPoint liveCaptionOrigin(const QRect &capsule, const QRect &area, double offset);
inline constexpr QSize liveCaptionSize{180, 28};

// The visible area of the screen the rectangle's centre is on; else the first screen's (the main
// one); else the rectangle itself.
[[nodiscard]] QRect visibleAreaAround(const QRect &rect);

} // namespace HUDNoticeRules
