#pragma once

#include "account/MacAccountDataServices.h"

// Stands in for the areas whose per-account data sign-out clears until each is built: invites and
// announcements. Nothing of theirs is stored yet, so there is nothing to
// clear; each area replaces its part of services() with its own store.
class StandInAccountDataServices final : public MacInviteStoreResetting,
                                         public AnnouncementsResetting {
public:
    // The history, context, clipboard library, statistics, personas, skills and memories parts come
    // from their stores.
    [[nodiscard]] MacAccountDataServices services(MacHistorySyncResetting *history, MacContextDataClearing *context,
                                                  ClipboardCloudResetting *clipboardCloud, MacStatsStoreResetting *stats,
                                                  MacSoulsDataResetting *souls, MacPersonalDataResetting *personalData)
    {
        return { history, context, clipboardCloud, stats, souls, personalData, this, this };
    }

    void clearInvites() override { }
    void clearAnnouncements() override { }
};
