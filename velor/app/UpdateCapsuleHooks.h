#pragma once

#include "hud/HUDControlling.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class VoiceSessionControlling;

// How the updater puts its offers into the HUD capsule without getting in the way of a voice
// round: it shows a notice only while the session is idle (or failed) and the HUD shows nothing
// but, at most, its own earlier notice. The offer's panel, its flag and the count of offers live
// in the HUD (HUDControlling::updateNotice), which clears the flag whenever the capsule shows
// something else. Holds the HUD and the session weakly. GUI thread.
class UpdateCapsuleHooks {
public:
    UpdateCapsuleHooks(std::weak_ptr<HUDControlling> hud, std::weak_ptr<VoiceSessionControlling> session);

    // Nothing on screen and no voice round.
    [[nodiscard]] bool isIdle() const;
    // Like isIdle, but the updater's own notice may be up.
    [[nodiscard]] bool isFree() const;
    // Shows (or replaces) the update notice; false when the HUD is busy or gone.
    bool show(const QString &message, const std::optional<QString> &actionTitle,
              std::optional<std::chrono::milliseconds> dismissAfter, std::function<void()> action);
    // Takes the update notice down when it is what the HUD shows.
    void dismiss();

    [[nodiscard]] bool updateNoticeActive() const;

private:
    [[nodiscard]] static bool hudShowsOnlyOurNotice(HUDControlling &hud);

    std::weak_ptr<HUDControlling> m_hud;
    std::weak_ptr<VoiceSessionControlling> m_session;
};
