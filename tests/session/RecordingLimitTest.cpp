/*
 * Checks, row by row, how RecordingLimit::resolve picks the seconds and the source of a limit.
 * Each row is first turned into optional inputs, so that an absent limit, a limit of zero and
 * limits not known at all reach resolve as different cases.
 */
#include "window/RecordingLimit.h"

#include "support/TestRegistry.h"

#include <QtTest>

Q_DECLARE_METATYPE(RecordingLimit)

// The recording limit of a round from the account's limits and the cached limit.
class RecordingLimitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resolve_data()
    {
        QTest::addColumn<bool>("askOrRefine");
        QTest::addColumn<int>("recordingMax");  // -1: absent
        QTest::addColumn<int>("sayItMax");      // -1: absent
        QTest::addColumn<bool>("signedIn");     // entitlements known
        QTest::addColumn<QString>("cacheAccount");
        QTest::addColumn<RecordingLimit>("expected");

        using Source = RecordingLimit::Source;
        QTest::newRow("dictation, server") << false << 900 << -1 << true << "" << RecordingLimit{900, Source::server};
        // A zero counts as no limit: the 120 s cached for the same account are expected, not 0 s.
        QTest::newRow("dictation, zero falls to the cache") << false << 0 << -1 << true << "acct" << RecordingLimit{120, Source::cached};
        QTest::newRow("dictation, cache of another account") << false << -1 << -1 << true << "other" << RecordingLimit{600, Source::fallback};
        QTest::newRow("dictation, nothing known") << false << -1 << -1 << false << "" << RecordingLimit{600, Source::fallback};
        QTest::newRow("ask, server") << true << 900 << 45 << true << "" << RecordingLimit{45, Source::server};
        // The cache holds 120 s for this very account, yet 60 s is expected: a cached limit does
        // not serve an ask round.
        QTest::newRow("ask, no limits known") << true << -1 << -1 << false << "acct" << RecordingLimit{60, Source::fallback};
        QTest::newRow("ask, limits without its own") << true << 900 << 0 << true << "" << RecordingLimit{900, Source::server};
    }
    void resolve()
    {
        QFETCH(bool, askOrRefine);
        QFETCH(int, recordingMax);
        QFETCH(int, sayItMax);
        QFETCH(bool, signedIn);
        QFETCH(QString, cacheAccount);
        QFETCH(RecordingLimit, expected);
        std::optional<Entitlements> limits;
        if (signedIn) {
            limits = Entitlements{};
            // Zero passes this test and is stored; only -1 leaves the field as Entitlements{} made
            // it.
            if (recordingMax >= 0)
                limits->recordingMaxSeconds = recordingMax;
            if (sayItMax >= 0)
                limits->sayItRecordingMaxSeconds = sayItMax;
        }
        std::optional<SettingsKeys::RecordingLimitCache> cache;
        if (!cacheAccount.isEmpty())
            cache = SettingsKeys::RecordingLimitCache{cacheAccount, 120};
        const RecordingLimit limit = RecordingLimit::resolve(askOrRefine, limits, cache, QStringLiteral("acct"));
        // The source goes first and by name, so a wrong choice fails with a readable word before
        // the seconds are compared.
        QCOMPARE(RecordingLimit::name(limit.source), RecordingLimit::name(expected.source));
        QCOMPARE(limit.seconds, expected.seconds);
    }
};

VELOR_TEST(RecordingLimitTest)

#include "RecordingLimitTest.moc"
