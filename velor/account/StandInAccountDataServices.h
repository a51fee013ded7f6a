#pragma once

#include "account/MacAccountDataServices.h"

// Stands in for the areas whose per-account data sign-out clears until each is built: skills /
// memories and invites. Nothing of theirs is stored yet, so there is nothing to clear; each area
// replaces its part of services() with its own store.
class StandInAccountDataServices final : public MacPersonalDataResetting, public MacInviteStoreResetting {
public:
    // The history, context, clipboard library, statistics, personas and announcements parts come
    // from their stores.
    [[nodiscard]] MacAccountDataServices services(MacHistorySyncResetting *history, MacContextDataClearing *context,
                                                  ClipboardCloudResetting *clipboardCloud, MacStatsStoreResetting *stats,
                                                  MacSoulsDataResetting *souls, AnnouncementsResetting *announcements)
    {
        return { history, context, clipboardCloud, stats, souls, this, this, announcements };
    }

    void resetSkills() override { }
    void clearMemories() override { }
    void clearInvites() override { }
};
