/*
 * Gives a centre without home cards its defaults: both card getters answer none and the prefetch
 * ends at once. startRefresh spawns the refresh coroutine, so its caller does not wait.
 */
#include "announcements/AnnouncementsProviding.h"

#include "announcements/AnnouncementRecords.h"
#include "core/Async.h"

void AnnouncementsProviding::startRefresh(bool force)
{
    Async::spawn(refresh(force), "refreshAnnouncements");
}

std::optional<AnnouncementItem> AnnouncementsProviding::homeAnnouncement() const
{
    return std::nullopt;
}

std::optional<AnnouncementItem> AnnouncementsProviding::featuredHomeAnnouncement() const
{
    return std::nullopt;
}

QCoro::Task<> AnnouncementsProviding::prefetchHomeImages()
{
    co_return;
}
