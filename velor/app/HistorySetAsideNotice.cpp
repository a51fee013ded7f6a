/*
 * Listens for the history store's set-aside notification, keeps its message in m_pending and shows
 * it on the HUD once session and HUD are both free. Each try goes through showWhenFree(), which
 * shows and clears the message or schedules itself again.
 */
#include "app/HistorySetAsideNotice.h"

#include "app/L10n.h"
#include "core/Log.h"
#include "history/LocalHistoryStore.h"
#include "hud/HUDControlling.h"
#include "session/VoiceSessionControlling.h"

HistorySetAsideNotice::HistorySetAsideNotice(std::weak_ptr<HUDControlling> hud,
                                             std::weak_ptr<VoiceSessionControlling> session, QObject *parent)
    : QObject(parent), m_hud(std::move(hud)), m_session(std::move(session))
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_observation = NotificationObservation(
        center, center.addObserver(LocalHistoryStore::kHistoryDatabaseSetAside, this, [this](const Notification &notification) {
            // A further event before the message was shown replaces it, so the latest count is
            // told.
            m_pending = message(notification.userInfo.value(QStringLiteral("recovered")).toInt());
            showWhenFree();
        }));
}

QString HistorySetAsideNotice::message(int recovered)
{
    return L10n::format(QStringLiteral("历史记录文件已损坏，已另存一份并新建了历史记录（找回 {0} 条）"), {QString::number(recovered)});
}

void HistorySetAsideNotice::showWhenFree()
{
    // Cancelling first keeps at most one retry waiting, since a new event can arrive meanwhile.
    m_retry.cancel();
    if (!m_pending)
        return;
    const auto hud = m_hud.lock();
    const auto session = m_session.lock();
    // Without a HUD or session no retry is set; the message stays pending until the next event.
    if (!hud || !session)
        return;
    if (!session->state().isIdleOrFailed() || hud->panel()) {
        m_retry = Scheduler::shared().after(kRetryInterval, this, [this] { showWhenFree(); });
        return;
    }
    hud->showNotice(*m_pending, std::nullopt, {}, kShownFor);
    m_pending.reset();
    qCInfo(lcHistory).noquote() << "MAC-HISTORY setAside=told";
}
