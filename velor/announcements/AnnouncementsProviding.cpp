#include "announcements/MacAnnouncementsProviding.h"

#include "announcements/AnnouncementRecords.h"
#include "core/Async.h"

void MacAnnouncementsProviding::startRefresh(bool force)
{
    Async::spawn(refresh(force), "refreshAnnouncements");
}

std::optional<AnnouncementItem> MacAnnouncementsProviding::homeAnnouncement() const
{
    return std::nullopt;
}

std::optional<AnnouncementItem> MacAnnouncementsProviding::featuredHomeAnnouncement() const
{
    return std::nullopt;
}

QCoro::Task<> MacAnnouncementsProviding::prefetchHomeImages()
{
    co_return;
}
