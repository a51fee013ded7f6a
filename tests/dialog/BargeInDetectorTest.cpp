/*
 * Feeds the detector made-up audio frames or bare loudness values and checks on which of them it
 * fires and how its run of voiced frames grows, survives or resets. The frames are written as
 * strings of letters, which frame() turns into samples.
 */
#include "dialog/BargeInDetector.h"

#include "support/TestRegistry.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// One frame per letter: V voiced (RMS 1600), E exactly the threshold, Q quiet (RMS 300), _ empty.
std::vector<std::int16_t> frame(QChar kind)
{
    // All samples in a frame are equal, so its RMS is simply that value.
    switch (kind.unicode()) {
    case 'V':
        return std::vector<std::int16_t>(320, 1600);
    case 'E':
        return std::vector<std::int16_t>(320, 1200);
    case 'Q':
        return std::vector<std::int16_t>(320, 300);
    default:
        return {};
    }
}

} // namespace

class BargeInDetectorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fires_data()
    {
        QTest::addColumn<int>("minFrames");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QString>("fires"); // 1 where the frame fires
        QTest::newRow("exactly the threshold is voiced") << 4 << "EEEE" << "0001";
        // The quiet fourth frame drops the run of three, so firing takes four more voiced frames
        // and comes on the eighth.
        QTest::newRow("a quiet frame starts the count again") << 4 << "VVVQVVVV" << "00000001";
        // Firing starts the count again, hence the fourth and the eighth.
        QTest::newRow("eight voiced frames fire twice") << 4 << "VVVVVVVV" << "00010001";
        QTest::newRow("empty frames are neutral") << 4 << "VV_V_V" << "000001";
        QTest::newRow("minFrames 1") << 1 << "VQV" << "101";
        // Zero and negative minimums act like 1: each voiced frame fires, a quiet one still does
        // not.
        QTest::newRow("minFrames 0") << 0 << "VVQ" << "110";
        QTest::newRow("minFrames -1") << -1 << "VV" << "11";
    }

    void fires()
    {
        QFETCH(int, minFrames);
        QFETCH(QString, frames);
        QFETCH(QString, fires);
        // One detector serves the whole row, so the run carries from letter to letter.
        BargeInDetector detector{1200.0, minFrames, 0};
        QString fired;
        for (const QChar kind : frames)
            fired += detector.feed(frame(kind)) ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(fired, fires);
    }

    void emptyFrameKeepsTheRun()
    {
        BargeInDetector detector;
        QVERIFY(!detector.feed(frame(QLatin1Char('V'))));
        QVERIFY(!detector.feed(frame(QLatin1Char('V'))));
        QVERIFY(!detector.feed({}));
        QCOMPARE(detector.run, 2);
    }

    void notANumberResets()
    {
        BargeInDetector detector;
        detector.feedRMS(2000);
        detector.feedRMS(2000);
        detector.feedRMS(2000);
        // Comparisons with NaN are false; it must end the run of three like a quiet frame, and the
        // next loud value counts as the first.
        QVERIFY(!detector.feedRMS(std::numeric_limits<double>::quiet_NaN()));
        QCOMPARE(detector.run, 0);
        QVERIFY(!detector.feedRMS(2000));
    }
};

VELOR_TEST(BargeInDetectorTest)
#include "BargeInDetectorTest.moc"
