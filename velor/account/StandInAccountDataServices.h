#pragma once

#include "account/MacAccountDataServices.h"

// Stands in for the areas whose per-account data sign-out clears until each is built: personas /
// skills / memories, invites and announcements. Nothing of theirs is stored yet, so there is
// nothing to clear; each area replaces its part of services() with its own store.
class StandInAccountDataServices final : public MacPersonalDataResetting,
                                         public MacInviteStoreResetting,
                                         public AnnouncementsResetting {
public:
    // The history, context, clipboard library and statistics parts come from their stores.
    [[nodiscard]] MacAccountDataServices services(MacHistorySyncResetting *history, MacContextDataClearing *context,
                                                  ClipboardCloudResetting *clipboardCloud, MacStatsStoreResetting *stats)
    {
        return { history, context, clipboardCloud, stats, this, this, this };
    }

    void resetSoulsSignedOut() override { }
    void clearStoredSouls(Preferences &) override { }
    void resetSkills() override { }
    void clearMemories() override { }
    void clearInvites() override { }
    void clearAnnouncements() override { }
};
