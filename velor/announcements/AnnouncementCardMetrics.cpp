/*
 * Derives the sizes of the card and home views from an item's pictures and from page heights the
 * caller has measured. Each function stands alone and keeps no state.
 */
#include "announcements/AnnouncementCardMetrics.h"

#include <algorithm>
#include <cmath>

double AnnouncementCardMetrics::cardWidth(const AnnouncementItem &item)
{
    const bool anyImage = std::any_of(item.pages.cbegin(), item.pages.cend(),
                                      [](const AnnouncementItem::Page &page) { return page.image.has_value(); });
    return anyImage ? 480 : 400;
}

double AnnouncementCardMetrics::pageImageRatio(const AnnouncementItem::Image &image)
{
    // This test also keeps the division below from meeting a zero height.
    if (!image.width || !image.height || *image.width <= 0 || *image.height <= 0)
        return 1.6;
    return double(*image.width) / double(*image.height);
}

double AnnouncementCardMetrics::cardHeight(const QList<double> &pageHeights, double minHeight, double maxHeight)
{
    if (pageHeights.isEmpty())
        return std::min(std::max(minHeight, 0.0), maxHeight);
    // With the default limits a tallest page of 300.2 gives 364.2 with the footer, so 365. The
    // upper limit is applied last and wins if the two limits cross.
    const double tallest = std::ceil(*std::max_element(pageHeights.cbegin(), pageHeights.cend()) + kFooterHeight);
    return std::min(std::max(tallest, minHeight), maxHeight);
}

double AnnouncementCardMetrics::homeImageRatio(const AnnouncementItem::Image &image)
{
    if (!image.width || !image.height || *image.width < 1 || *image.height < 1)
        return 1.6;
    return std::max(double(*image.width) / double(*image.height), 1.0);
}
