/*
 * Puts the updater's notices into the HUD capsule and answers whether there is room for them. Each
 * call locks the weak pointers anew and reads the state of that moment, so nothing is cached here;
 * a HUD that is gone gives false or no effect. The idle checks need the session too, while show
 * asks only the HUD.
 */
#include "app/UpdateCapsuleHooks.h"

#include "session/VoiceSessionControlling.h"

UpdateCapsuleHooks::UpdateCapsuleHooks(std::weak_ptr<HUDControlling> hud,
                                             std::weak_ptr<VoiceSessionControlling> session)
    : m_hud(std::move(hud)), m_session(std::move(session))
{
}

bool UpdateCapsuleHooks::hudShowsOnlyOurNotice(HUDControlling &hud)
{
    // An empty capsule counts as free. With panel A up, the notice must be active and recorded as
    // A; active but recorded as B gives false.
    const auto panel = hud.panel();
    const HUDControlling::UpdateNotice &notice = hud.updateNotice();
    return !panel || (notice.active && panel == notice.panel);
}

bool UpdateCapsuleHooks::updateNoticeActive() const
{
    const auto hud = m_hud.lock();
    return hud && hud->updateNotice().active;
}

bool UpdateCapsuleHooks::isIdle() const
{
    const auto hud = m_hud.lock();
    const auto session = m_session.lock();
    if (!hud || !session)
        return false;
    return session->state().isIdleOrFailed() && !hud->panel();
}

bool UpdateCapsuleHooks::isFree() const
{
    const auto hud = m_hud.lock();
    const auto session = m_session.lock();
    if (!hud || !session)
        return false;
    return session->state().isIdleOrFailed() && hudShowsOnlyOurNotice(*hud);
}

bool UpdateCapsuleHooks::show(const QString &message, const std::optional<QString> &actionTitle,
                                 std::optional<std::chrono::milliseconds> dismissAfter, std::function<void()> action)
{
    const auto hud = m_hud.lock();
    if (!hud || !hudShowsOnlyOurNotice(*hud))
        return false;
    // A refused offer has returned above and is not counted.
    ++hud->updateNotice().generation;
    // The HUD is handed this callback, so it captures the HUD weakly: a strong capture could keep
    // the HUD alive through its own panel.
    auto wrapper = [weakHUD = std::weak_ptr<HUDControlling>(hud), action = std::move(action)] {
        if (const auto hud = weakHUD.lock())
            hud->runUpdateNoticeAction(action);
    };
    const HUDControlling::PanelID panel = hud->showNotice(message, actionTitle, std::move(wrapper), dismissAfter);
    // The panel's id is known only once showNotice returns, so the record is written after it.
    HUDControlling::UpdateNotice &notice = hud->updateNotice();
    notice.panel = panel;
    notice.active = true;
    return true;
}

void UpdateCapsuleHooks::dismiss()
{
    const auto hud = m_hud.lock();
    if (!hud)
        return;
    const HUDControlling::UpdateNotice &notice = hud->updateNotice();
    // Two empty panels would compare equal, hence the separate test that something is on screen.
    if (notice.active && hud->panel() && hud->panel() == notice.panel)
        hud->dismiss();
}
