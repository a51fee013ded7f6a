#pragma once

#include "account/MacAccountDataServices.h"

// Stands in for the areas whose per-account data sign-out clears until each is built: invites.
// Nothing of theirs is stored yet, so there is nothing to clear; each area replaces its part of
// services() with its own store.
class StandInAccountDataServices final : public MacInviteStoreResetting {
public:
    // The history, context, clipboard library, statistics, personas, skills and memories, and
    // announcements parts come from their stores.
    [[nodiscard]] MacAccountDataServices services(MacHistorySyncResetting *history, MacContextDataClearing *context,
                                                  ClipboardCloudResetting *clipboardCloud, MacStatsStoreResetting *stats,
                                                  MacSoulsDataResetting *souls, MacPersonalDataResetting *personalData,
                                                  AnnouncementsResetting *announcements)
    {
        return { history, context, clipboardCloud, stats, souls, personalData, this, announcements };
    }

    void clearInvites() override { }
};
