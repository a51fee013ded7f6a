#pragma once

#include "account/MacAccountDataServices.h"

// Stands in for the areas whose per-account data sign-out clears until each is built: clipboard
// sync, usage statistics, personas / skills / memories, invites and announcements. Nothing of
// theirs is stored yet, so there is nothing to clear; each area replaces its part of services()
// with its own store.
class StandInAccountDataServices final : public ClipboardCloudResetting,
                                         public MacStatsStoreResetting,
                                         public MacPersonalDataResetting,
                                         public MacInviteStoreResetting,
                                         public AnnouncementsResetting {
public:
    // The history part comes from the history store, the context part from the context store.
    [[nodiscard]] MacAccountDataServices services(MacHistorySyncResetting *history, MacContextDataClearing *context)
    {
        return { history, context, this, this, this, this, this };
    }

    void reset() override { } // clipboard sync and usage statistics
    void resetSoulsSignedOut() override { }
    void clearStoredSouls(Preferences &) override { }
    void resetSkills() override { }
    void clearMemories() override { }
    void clearInvites() override { }
    void clearAnnouncements() override { }
};
