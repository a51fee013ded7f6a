#pragma once

#include "announcements/AnnouncementRecords.h"

#include <QList>

// The sizes of the announcement views, worked out from the item alone. Pure functions.
namespace AnnouncementCardMetrics {

inline constexpr double kCardMinHeight = 220;
inline constexpr double kCardMaxHeight = 560;
inline constexpr double kFooterHeight = 64;

// 480 when any page has an image, else 400.
[[nodiscard]] double cardWidth(const AnnouncementItem &item);
// A card page's image ratio (width / height): 1.6 when a dimension is missing or not positive.
[[nodiscard]] double pageImageRatio(const AnnouncementItem::Image &image);
// The card's height from its pages' content heights (without the footer): the tallest rounded up
// to a whole point, plus the footer, clamped to [minHeight, maxHeight]; minHeight (0 when
// negative) without pages.
[[nodiscard]] double cardHeight(const QList<double> &pageHeights, double minHeight = kCardMinHeight,
                                double maxHeight = kCardMaxHeight);
// The home card's picture ratio: 1.6 when a dimension is missing or below 1, else the larger of
// width / height and 1 (never taller than wide).
[[nodiscard]] double homeImageRatio(const AnnouncementItem::Image &image);

} // namespace AnnouncementCardMetrics
