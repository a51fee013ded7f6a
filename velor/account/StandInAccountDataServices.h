#pragma once

#include "account/MacAccountDataServices.h"
#include "app/LegacyDefaultsMigration.h"

// Stands in for the areas whose per-account data sign-out clears until each is built: context
// library, clipboard sync, usage statistics, personas / skills / memories, invites and
// announcements. Nothing of theirs is stored yet, so there is nothing to clear; each area replaces
// its part of services() with its own store. The legacy-key migration is the real one.
class StandInAccountDataServices final : public MacContextDataClearing,
                                         public ClipboardCloudResetting,
                                         public MacStatsStoreResetting,
                                         public MacPersonalDataResetting,
                                         public MacInviteStoreResetting,
                                         public AnnouncementsResetting {
public:
    // The history part comes from the history store.
    [[nodiscard]] MacAccountDataServices services(MacHistorySyncResetting *history)
    {
        return { history, this, this, this, this, this, this };
    }

    void runLegacyDefaultsMigration() override { touchLegacyDefaultsMigration(); }
    void clearLocalData() override { }
    void reset() override { } // clipboard sync and usage statistics
    void resetSoulsSignedOut() override { }
    void clearStoredSouls(Preferences &) override { }
    void resetSkills() override { }
    void clearMemories() override { }
    void clearInvites() override { }
    void clearAnnouncements() override { }
};
