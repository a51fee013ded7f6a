#pragma once

// The announcements centre (AnnouncementsCenter) as the application shell creates it.
class MacAnnouncementsProviding {
public:
    virtual ~MacAnnouncementsProviding() = default;
};
