/*
 * Runs a refresh as a spawned task without waiting for it.
 */
#include "announcements/MacAnnouncementsProviding.h"

#include "core/Async.h"

void MacAnnouncementsProviding::startRefresh(bool force)
{
    Async::spawn(refresh(force), "refreshAnnouncements");
}
