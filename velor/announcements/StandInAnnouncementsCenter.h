#pragma once

#include "announcements/MacAnnouncementsProviding.h"

// Stands in for AnnouncementsCenter until announcements are built: not enabled, nothing presented,
// nothing unread, nothing to refresh, no home banner or featured card.
class StandInAnnouncementsCenter final : public MacAnnouncementsProviding {
public:
    [[nodiscard]] bool isEnabled() const override { return false; }
    [[nodiscard]] bool isPresenting() const override { return false; }
    [[nodiscard]] bool sessionPopped() const override { return m_sessionPopped; }
    void setSessionPopped(bool popped) override { m_sessionPopped = popped; }
    QCoro::Task<> presentAppPopupIfNeeded(std::function<bool()>) override { co_return; }
    [[nodiscard]] int unreadCount() const override { return 0; }
    QCoro::Task<> refresh(bool) override { co_return; }

private:
    bool m_sessionPopped = false;
};
