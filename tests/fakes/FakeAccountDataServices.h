/*
 * Stands in for the data stores in sign-out tests, clearing nothing: an overridden call leaves its
 * name in a log, and a few also keep what they were given. A test passes services() to the code
 * under test, lets it run and compares the log, where the order of the names is the order of the
 * calls. The log belongs to the test and is held by reference, also by the two nested recorders,
 * so it has to outlive this object.
 */
#pragma once

#include "account/AccountDataServices.h"

#include <QStringList>

#include <optional>

// Every area the auth manager clears at sign-out, as one recorder: each call appends its name to
// `log` (shared with whatever else the test records there, to check the order of everything).
class FakeAccountDataServices final : public HistorySyncResetting,
                                      public ContextDataClearing,
                                      public SoulsDataResetting,
                                      public PersonalDataResetting,
                                      public InviteStoreResetting,
                                      public AnnouncementsResetting {
public:
    explicit FakeAccountDataServices(QStringList &log)
        : m_log(log)
        , m_clipboardCloud(log)
        , m_stats(log)
    {
    }

    // The entries are filled by position: the recorder itself for six of the eight, the nested
    // recorders for the third and fourth. The pointers lead into this object, so the result is
    // usable only while the recorder lives.
    [[nodiscard]] AccountDataServices services()
    {
        return { this, this, &m_clipboardCloud, &m_stats, this, this, this, this };
    }

    // What the history calls were given.
    std::optional<double> lastProtectBeforeMs;
    int syncGeneration = 0;
    // The preferences domain the stored personas were cleared from.
    Preferences *soulsClearedFrom = nullptr;

    void resetSyncLedger(double protectBeforeMs) override
    {
        lastProtectBeforeMs = protectBeforeMs;
        m_log << QStringLiteral("history.resetSyncLedger");
    }
    void incrementSyncGeneration() override
    {
        ++syncGeneration;
        m_log << QStringLiteral("history.incrementSyncGeneration");
    }
    void runLegacyDefaultsMigration() override { m_log << QStringLiteral("context.runLegacyDefaultsMigration"); }
    void clearLocalData() override { m_log << QStringLiteral("context.clearLocalData"); }
    void resetSoulsSignedOut() override { m_log << QStringLiteral("souls.resetSignedOut"); }
    void clearStoredSouls(Preferences &defaults) override
    {
        // Only the address is kept, enough to check which preferences were passed; nothing in them
        // is touched.
        soulsClearedFrom = &defaults;
        m_log << QStringLiteral("souls.clearStored");
    }
    void resetSkills() override { m_log << QStringLiteral("skills.reset"); }
    void clearMemories() override { m_log << QStringLiteral("memories.clear"); }
    void clearInvites() override { m_log << QStringLiteral("invites.clear"); }
    void clearAnnouncements() override { m_log << QStringLiteral("announcements.clear"); }

private:
    // Both nested interfaces have a reset() without arguments, so a single override in the outer
    // class would answer for both and the log could not tell them apart. Separate objects give
    // each its own entry.
    struct ClipboardCloud final : ClipboardCloudResetting {
        explicit ClipboardCloud(QStringList &log)
            : log(log)
        {
        }
        void reset() override { log << QStringLiteral("clipboardCloud.reset"); }
        QStringList &log;
    };
    struct Stats final : StatsStoreResetting {
        explicit Stats(QStringList &log)
            : log(log)
        {
        }
        void reset() override { log << QStringLiteral("stats.reset"); }
        QStringList &log;
    };

    QStringList &m_log;
    ClipboardCloud m_clipboardCloud;
    Stats m_stats;
};
