#pragma once

#include "account/MacAccountDataServices.h"

// Stands in for the area whose per-account data sign-out clears until it is built: announcements.
// Nothing of theirs is stored yet, so there is nothing to clear; the area replaces its part of
// services() with its own store.
class StandInAccountDataServices final : public AnnouncementsResetting {
public:
    // The history, context, clipboard library, statistics, personas, skills, memories and invite
    // parts come from their stores.
    [[nodiscard]] MacAccountDataServices services(MacHistorySyncResetting *history, MacContextDataClearing *context,
                                                  ClipboardCloudResetting *clipboardCloud, MacStatsStoreResetting *stats,
                                                  MacSoulsDataResetting *souls, MacPersonalDataResetting *personalData,
                                                  MacInviteStoreResetting *invites)
    {
        return { history, context, clipboardCloud, stats, souls, personalData, invites, this };
    }

    void clearAnnouncements() override { }
};
