#pragma once

class Preferences;

// What the auth manager needs of the other areas when the account changes. Sign-out clears every
// piece of data that belongs to the signed-out account, so the next account (or nobody) never
// sees it; sign-in starts a new account epoch for history sync. Each area implements its small
// interface on its own store; the application hands the manager one bundle of them.

// The local history store's sync bookkeeping.
class HistorySyncResetting {
public:
    virtual ~HistorySyncResetting() = default;
    // Forgets what was queued for the previous account's history: the sync ledger ends with no
    // pending deletes, no pending clear-all and no cleared-at mark, and protects every entry
    // created before `protectBeforeMs` (milliseconds since 1970) from being uploaded. Keeps the
    // ledger's other fields.
    virtual void resetSyncLedger(double protectBeforeMs) = 0;
    // Moves the history sync to a new generation, so work started for the previous account
    // recognises itself as stale.
    virtual void incrementSyncGeneration() = 0;
};

// The user's context library and the one-time migration of legacy preference keys.
class ContextDataClearing {
public:
    virtual ~ContextDataClearing() = default;
    // Runs the once-per-process migration of the legacy preference keys unless it already ran;
    // anything that clears keys of the standard preferences runs it first.
    virtual void runLegacyDefaultsMigration() = 0;
    // Removes the local dictionary entries and sources, snippets and knowledge files, and resets
    // the store's sync state.
    virtual void clearLocalData() = 0;
};

// The clipboard library's sync.
class ClipboardCloudResetting {
public:
    virtual ~ClipboardCloudResetting() = default;
    // Drops the sync grant, the pending upload queue, the sync owner keys and the cached items,
    // and announces the change.
    virtual void reset() = 0;
};

// The usage statistics store.
class StatsStoreResetting {
public:
    virtual ~StatsStoreResetting() = default;
    // Cancels the quota request in flight; clears statistics, quota, error text and the
    // recording-limit cache (also its preference key).
    virtual void reset() = 0;
};

// The personas store.
class SoulsDataResetting {
public:
    virtual ~SoulsDataResetting() = default;
    // System personas re-read from their cache; custom personas, the active persona, the error
    // text and the saving marker cleared.
    virtual void resetSoulsSignedOut() = 0;
    // Removes the stored personas' preference keys from `defaults` and writes it out.
    virtual void clearStoredSouls(Preferences &defaults) = 0;
};

// Skills and memories.
class PersonalDataResetting {
public:
    virtual ~PersonalDataResetting() = default;
    // No skills, no error text, not saving (a running load keeps its flag).
    virtual void resetSkills() = 0;
    // No memories, no error text.
    virtual void clearMemories() = 0;
};

// Invite codes.
class InviteStoreResetting {
public:
    virtual ~InviteStoreResetting() = default;
    // No invite record, no error text.
    virtual void clearInvites() = 0;
};

// Announcements.
class AnnouncementsResetting {
public:
    virtual ~AnnouncementsResetting() = default;
    // Clears the cached announcement lists of every placement (when a service is there), then the
    // published list and the presented announcement.
    virtual void clearAnnouncements() = 0;
};

// The bundle the auth manager is built with. Every member must outlive the manager.
struct AccountDataServices {
    HistorySyncResetting *history = nullptr;
    ContextDataClearing *context = nullptr;
    ClipboardCloudResetting *clipboardCloud = nullptr;
    StatsStoreResetting *stats = nullptr;
    SoulsDataResetting *souls = nullptr;
    PersonalDataResetting *personalData = nullptr;
    InviteStoreResetting *invites = nullptr;
    AnnouncementsResetting *announcements = nullptr;

    [[nodiscard]] bool isComplete() const
    {
        return history && context && clipboardCloud && stats && souls && personalData && invites && announcements;
    }
};
