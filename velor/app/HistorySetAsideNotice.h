#pragma once

#include "platform/notifications/NotificationCenter.h"
#include "platform/time/Scheduler.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class HUDControlling;
class VoiceSessionControlling;

// Tells the user, once each time it happens, that an unreadable history file was set aside and a
// new one begun (LocalHistoryStore::kHistoryDatabaseSetAside): a HUD notice, shown as soon as
// no round runs and the HUD shows nothing else. GUI thread.
class HistorySetAsideNotice final : public QObject {
    Q_OBJECT

public:
    // How long the notice stays, and how often a busy HUD is looked at again.
    static constexpr std::chrono::milliseconds kShownFor{8000};
    static constexpr std::chrono::milliseconds kRetryInterval{2000};

    HistorySetAsideNotice(std::weak_ptr<HUDControlling> hud, std::weak_ptr<VoiceSessionControlling> session,
                          QObject *parent = nullptr);

    // "历史记录文件已损坏，已另存一份并新建了历史记录（找回 {0} 条）"
    [[nodiscard]] static QString message(int recovered);

private:
    void showWhenFree();

    std::weak_ptr<HUDControlling> m_hud;
    std::weak_ptr<VoiceSessionControlling> m_session;
    std::optional<QString> m_pending;
    ScheduledCall m_retry;
    NotificationObservation m_observation;
};
