/*
 * Feeds sequences of network check results into a Streak and compares the verdict after each one
 * with a short expected text. The rows describe a running streak: failures alternate with retry
 * delays until enough time has passed since the first one, and then a problem is named. Because
 * the verdict depends on what came before, the order and times of the checks within a row matter.
 * Two smaller tests look at the streak's own fields and at the banner wording.
 */
#include "network/VoiceNetworkCheck.h"

#include "support/TestRegistry.h"

#include <QtTest>

using NetworkRetryPolicy::Failure;
using VoiceNetworkCheck::Problem;
using VoiceNetworkCheck::Streak;

namespace {

// One check of a sequence: what happened, at which monotonic second, and what it should give
// ("delay:2000", "noNetwork", "poorNetwork").
struct Check {
    std::optional<Failure> failure;
    bool offlineHint;
    double now;
    const char *expected;
};

QString show(const Streak::Verdict &verdict)
{
    // A named problem hides the delay, so rows that expect "noNetwork" or "poorNetwork" do not
    // test delayMs.
    if (verdict.problem)
        return *verdict.problem == Problem::noNetwork ? QStringLiteral("noNetwork") : QStringLiteral("poorNetwork");
    return QStringLiteral("delay:%1").arg(verdict.delayMs);
}

} // namespace

// Lets QTest carry the vector through its data table. It has to stand at global scope, after Check
// and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(std::vector<Check>)

class VoiceNetworkCheckTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sequences_data()
    {
        QTest::addColumn<std::vector<Check>>("checks");
        const auto none = std::optional<Failure>();
        QTest::newRow("healthy") << std::vector<Check>{{none, false, 100, "delay:10000"}, {none, false, 110, "delay:10000"}};
        QTest::newRow("offline for 10 s") << std::vector<Check>{
            {Failure::offline, false, 0, "delay:2000"},
            {Failure::offline, false, 5, "delay:2000"},
            {Failure::offline, false, 9.9994, "delay:2000"},        // 9999.4 ms rounds to 9999
            {Failure::offline, false, 9.99951171875, "noNetwork"}, // 9999.51 ms rounds to 10000
        };
        // The same kinds of failure without the hint still give "delay:2000" after 10 s, as the
        // poor network row shows.
        QTest::newRow("offline hint makes any network failure offline-like") << std::vector<Check>{
            {Failure::timedOut, true, 0, "delay:2000"},
            {Failure::connectFailed, true, 10, "noNetwork"},
        };
        QTest::newRow("restricted counts as offline") << std::vector<Check>{
            {Failure::restricted, false, 0, "delay:2000"},
            {Failure::restricted, false, 10, "noNetwork"},
        };
        // Different kinds of failure share one clock: 69.999 - 50 is 19.999 s, just short, and 70
        // - 50 reaches 20 s.
        QTest::newRow("poor network after 20 s") << std::vector<Check>{
            {Failure::timedOut, false, 50, "delay:2000"},
            {Failure::timedOut, false, 60, "delay:2000"},
            {Failure::dnsFailed, false, 69.999, "delay:2000"},
            {Failure::connectionLost, false, 70, "poorNetwork"},
        };
        QTest::newRow("one failure is never a problem") << std::vector<Check>{
            {Failure::offline, false, 0, "delay:2000"},
            {none, false, 100, "delay:10000"},
            {Failure::offline, false, 200, "delay:2000"}, // a new streak starts its own clock
            {Failure::offline, false, 209, "delay:2000"},
            {Failure::offline, false, 210, "noNetwork"},
        };
        // Without the reset at 16, the check at 25 would already be 25 s into the streak. Counted
        // from 25, second 44 is 19 s and 45 is 20 s.
        QTest::newRow("a non-network failure resets") << std::vector<Check>{
            {Failure::timedOut, false, 0, "delay:2000"},
            {Failure::timedOut, false, 15, "delay:2000"},
            {Failure::httpStatus, false, 16, "delay:10000"},
            {Failure::timedOut, false, 25, "delay:2000"},
            {Failure::timedOut, false, 44, "delay:2000"},
            {Failure::timedOut, false, 45, "poorNetwork"},
        };
        QTest::newRow("cancelled and other reset too") << std::vector<Check>{
            {Failure::offline, false, 0, "delay:2000"},
            {Failure::cancelled, false, 5, "delay:10000"},
            {Failure::offline, false, 11, "delay:2000"},
            {Failure::other, false, 12, "delay:10000"},
            {Failure::offline, false, 30, "delay:2000"},
        };
        // Here 50 - 100 is -50 s, which must neither name a problem nor change the retry delay.
        QTest::newRow("clock going back counts as no time") << std::vector<Check>{
            {Failure::offline, false, 100, "delay:2000"},
            {Failure::offline, false, 50, "delay:2000"},
        };
    }

    void sequences()
    {
        QFETCH(std::vector<Check>, checks);
        Streak streak;
        // One Streak lives through the whole row, and QFAIL leaves at the first wrong verdict, so
        // the reported index, counted from 0, is where the sequence first went astray.
        for (std::size_t i = 0; i < checks.size(); ++i) {
            const Check &check = checks[i];
            const QString got = show(streak.record(check.failure, check.offlineHint, check.now));
            if (got != QLatin1String(check.expected))
                QFAIL(qPrintable(QStringLiteral("check %1: %2, expected %3").arg(i).arg(got, QLatin1String(check.expected))));
        }
    }

    void streakBookkeeping()
    {
        Streak streak;
        (void)streak.record(Failure::offline, false, 7.5);
        (void)streak.record(Failure::offline, false, 8.5);
        QCOMPARE(streak.failures, 2);
        // The start stays at the first failure, 7.5, and does not move to 8.5; otherwise a streak
        // would never grow long enough.
        QCOMPARE(streak.failingSince, std::optional<double>(7.5));
        (void)streak.record(std::nullopt, false, 9);
        QCOMPARE(streak, Streak{});
    }

    void bannerTexts()
    {
        QCOMPARE(VoiceNetworkCheck::bannerText(true, true), QStringLiteral("网络连接不佳，可在这里重试"));
        QCOMPARE(VoiceNetworkCheck::bannerText(false, true), QStringLiteral("网络连接不佳"));
        QCOMPARE(VoiceNetworkCheck::bannerText(true, false), QStringLiteral("没有网络，可在这里重试"));
        QCOMPARE(VoiceNetworkCheck::bannerText(false, false), QStringLiteral("没有网络"));
    }
};

VELOR_TEST(VoiceNetworkCheckTest)
#include "VoiceNetworkCheckTest.moc"
