#include "window/MacRecordingLimit.h"

#include "support/TestRegistry.h"

#include <QtTest>

Q_DECLARE_METATYPE(MacRecordingLimit)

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
        QTest::addColumn<MacRecordingLimit>("expected");

        using Source = MacRecordingLimit::Source;
        QTest::newRow("dictation, server") << false << 900 << -1 << true << "" << MacRecordingLimit{900, Source::server};
        QTest::newRow("dictation, zero falls to the cache") << false << 0 << -1 << true << "acct" << MacRecordingLimit{120, Source::cached};
        QTest::newRow("dictation, cache of another account") << false << -1 << -1 << true << "other" << MacRecordingLimit{600, Source::fallback};
        QTest::newRow("dictation, nothing known") << false << -1 << -1 << false << "" << MacRecordingLimit{600, Source::fallback};
        QTest::newRow("ask, server") << true << 900 << 45 << true << "" << MacRecordingLimit{45, Source::server};
        QTest::newRow("ask, no limits known") << true << -1 << -1 << false << "acct" << MacRecordingLimit{60, Source::fallback};
        QTest::newRow("ask, limits without its own") << true << 900 << 0 << true << "" << MacRecordingLimit{900, Source::server};
    }
    void resolve()
    {
        QFETCH(bool, askOrRefine);
        QFETCH(int, recordingMax);
        QFETCH(int, sayItMax);
        QFETCH(bool, signedIn);
        QFETCH(QString, cacheAccount);
        QFETCH(MacRecordingLimit, expected);
        std::optional<Entitlements> limits;
        if (signedIn) {
            limits = Entitlements{};
            if (recordingMax >= 0)
                limits->recordingMaxSeconds = recordingMax;
            if (sayItMax >= 0)
                limits->sayItRecordingMaxSeconds = sayItMax;
        }
        std::optional<MacSettings::RecordingLimitCache> cache;
        if (!cacheAccount.isEmpty())
            cache = MacSettings::RecordingLimitCache{cacheAccount, 120};
        const MacRecordingLimit limit = MacRecordingLimit::resolve(askOrRefine, limits, cache, QStringLiteral("acct"));
        QCOMPARE(MacRecordingLimit::name(limit.source), MacRecordingLimit::name(expected.source));
        QCOMPARE(limit.seconds, expected.seconds);
    }
};

VELOR_TEST(RecordingLimitTest)

#include "RecordingLimitTest.moc"
