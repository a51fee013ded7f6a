/*
 * Puts an update notice on the HUD only while no other panel occupies it, and tells whether the
 * voice session and HUD leave room for one. Both are held weakly, so the checks answer false once
 * either is gone. show records the panel it got, and later checks and dismiss compare the current
 * panel with that record.
 */
#include "app/MacUpdateCapsuleHooks.h"

#include "session/MacVoiceSessionControlling.h"

MacUpdateCapsuleHooks::MacUpdateCapsuleHooks(std::weak_ptr<MacHUDControlling> hud,
                                             std::weak_ptr<MacVoiceSessionControlling> session)
    : m_hud(std::move(hud)), m_session(std::move(session))
{
}

bool MacUpdateCapsuleHooks::hudShowsOnlyOurNotice(const MacHUDControlling &hud) const
{
    const auto panel = hud.panel();
    return !panel || (m_updateNoticeActive && panel == m_updateNoticePanel);
}

bool MacUpdateCapsuleHooks::isIdle() const
{
    const auto hud = m_hud.lock();
    const auto session = m_session.lock();
    if (!hud || !session)
        return false;
    // Stricter than isFree: a notice of our own still on the HUD makes this false.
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
    // If action calls show again, the count goes from, say, 1 to 2, so the wrapper holding 1 skips
    // its dismiss.
    const quint64 generation = ++*m_updateNoticeGeneration;
    std::weak_ptr<MacHUDControlling> weakHUD = m_hud;
    auto wrapper = [counter = m_updateNoticeGeneration, weakHUD, generation, action = std::move(action)] {
        if (weakHUD.expired())
            return;
        if (action)
            action();
        // A newer notice that the action put up stays.
        if (*counter == generation) {
            if (const auto hud = weakHUD.lock())
                hud->dismiss();
        }
    };
    m_updateNoticePanel = hud->showNotice(message, actionTitle, std::move(wrapper), dismissAfter);
    m_updateNoticeActive = true;
    return true;
}

void MacUpdateCapsuleHooks::dismiss()
{
    const auto hud = m_hud.lock();
    if (!hud || !m_updateNoticeActive)
        return;
    // A panel that replaced ours stays up; with no panel now, dismiss goes through only if
    // showNotice returned none.
    const auto panel = hud->panel();
    if (panel == m_updateNoticePanel || (!panel && !m_updateNoticePanel))
        hud->dismiss();
}
