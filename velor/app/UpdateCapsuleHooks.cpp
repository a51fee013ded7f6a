#include "app/MacUpdateCapsuleHooks.h"

#include "session/MacVoiceSessionControlling.h"

MacUpdateCapsuleHooks::MacUpdateCapsuleHooks(std::weak_ptr<MacHUDControlling> hud,
                                             std::weak_ptr<MacVoiceSessionControlling> session)
    : m_hud(std::move(hud)), m_session(std::move(session))
{
}

bool MacUpdateCapsuleHooks::hudShowsOnlyOurNotice(MacHUDControlling &hud)
{
    const auto panel = hud.panel();
    const MacHUDControlling::UpdateNotice &notice = hud.updateNotice();
    return !panel || (notice.active && panel == notice.panel);
}

bool MacUpdateCapsuleHooks::updateNoticeActive() const
{
    const auto hud = m_hud.lock();
    return hud && hud->updateNotice().active;
}

bool MacUpdateCapsuleHooks::isIdle() const
{
    const auto hud = m_hud.lock();
    const auto session = m_session.lock();
    if (!hud || !session)
        return false;
    return session->state().isIdleOrFailed() && !hud->panel();
}

bool MacUpdateCapsuleHooks::isFree() const
{
    const auto hud = m_hud.lock();
    const auto session = m_session.lock();
    if (!hud || !session)
        return false;
    return session->state().isIdleOrFailed() && hudShowsOnlyOurNotice(*hud);
}

bool MacUpdateCapsuleHooks::show(const QString &message, const std::optional<QString> &actionTitle,
                                 std::optional<std::chrono::milliseconds> dismissAfter, std::function<void()> action)
{
    const auto hud = m_hud.lock();
    if (!hud || !hudShowsOnlyOurNotice(*hud))
        return false;
    ++hud->updateNotice().generation;
    auto wrapper = [weakHUD = std::weak_ptr<MacHUDControlling>(hud), action = std::move(action)] {
        if (const auto hud = weakHUD.lock())
            hud->runUpdateNoticeAction(action);
    };
    const MacHUDControlling::PanelID panel = hud->showNotice(message, actionTitle, std::move(wrapper), dismissAfter);
    MacHUDControlling::UpdateNotice &notice = hud->updateNotice();
    notice.panel = panel;
    notice.active = true;
    return true;
}

void MacUpdateCapsuleHooks::dismiss()
{
    const auto hud = m_hud.lock();
    if (!hud)
        return;
    const MacHUDControlling::UpdateNotice &notice = hud->updateNotice();
    if (notice.active && hud->panel() && hud->panel() == notice.panel)
        hud->dismiss();
}
