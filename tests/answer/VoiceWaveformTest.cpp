// The HUD waveform: fixed 0.02 s steps whatever the tick, the tracked floor and peak, the band
// whitening and the per-bar shape, against hand-computed values.

#include "answer/VoiceWaveform.h"

#include "support/TestRegistry.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Compares with an absolute tolerance, so it also works for an expected 0, where QCOMPARE's
// relative one gives no leeway.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-9;
}

// A model whose peak only decays (level 0), so that the number of steps taken can be read back.
VoiceSpectrumWaveform stepCounter()
{
    VoiceSpectrumWaveform model(13);
    model.noiseFloor = 0;
    // A peak of 10 is far above the highest level the model accepts, 1, so no input can lift it.
    // Even the 500 steps of the longest test take off only 1.5.
    model.peak = 10;
    return model;
}

// Each step at level 0 lowers the peak by 0.003, so a peak of 9.94 means 0.06 / 0.003 = 20 steps.
// Rounding removes the error that the repeated subtraction builds up.
int stepsTaken(const VoiceSpectrumWaveform &model)
{
    return int(std::lround((10 - model.peak) / 0.003));
}

} // namespace

class VoiceSpectrumWaveformTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void construction()
    {
        VoiceSpectrumWaveform model(13);
        QCOMPARE(model.count, 13);
        QCOMPARE(model.bars, std::vector<double>(13, 0.07));
        // These four stay empty until the first whole step, which tells "nothing heard yet" apart
        // from a real 0.
        QVERIFY(!model.noiseFloor && !model.previousLevel && !model.previousBands && !model.bandAverage);
        QCOMPARE(model.peak, 0.0);
        QCOMPARE(model.pendingSeconds, 0.0);
        // Zero and negative counts are raised to one bar, so the bars are never empty.
        QCOMPARE(VoiceSpectrumWaveform(0).count, 1);
        QCOMPARE(VoiceSpectrumWaveform(-4).bars.size(), std::size_t(1));
    }

    void shortTicksWaitForAWholeStep()
    {
        VoiceSpectrumWaveform model(13);
        // Half a step of time is only stored. Neither the level nor the floor is touched until the
        // second tick completes 0.02 s.
        QCOMPARE(model.advance(0.5, {}, 0.01), std::vector<double>(13, 0.07));
        QCOMPARE(model.pendingSeconds, 0.01);
        QVERIFY(!model.noiseFloor);
        QVERIFY(!model.previousLevel);

        model.advance(0.5, {}, 0.01);
        QVERIFY(near(model.noiseFloor.value_or(-1), 0.5)); // one step: the floor starts at the level
        QCOMPARE(model.previousLevel, std::optional<double>(0.5));
        QVERIFY(near(model.pendingSeconds, 0));
        // The floor has just started at the level itself, so nothing rises above it and the bars
        // stay at rest.
        QCOMPARE(model.bars, std::vector<double>(13, 0.07));
    }

    void stepCounts_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("pending");
        // 0.4 s makes 20 steps. The remaining 0.6 s is dropped, not kept as pending, so a long
        // pause is not caught up later.
        QTest::newRow("one second is capped at 0.4 s") << 1.0 << 20 << 0.0;
        QTest::newRow("exactly the cap") << 0.4 << 20 << 0.0;
        // 0.07 s holds three steps of 0.02 s, and the last 0.01 s waits for the next call.
        QTest::newRow("three and a half steps") << 0.07 << 3 << 0.01;
        QTest::newRow("negative time counts as none") << -1.0 << 0 << 0.0;
        QTest::newRow("not a number counts as none") << std::numeric_limits<double>::quiet_NaN() << 0 << 0.0;
    }
    void stepCounts()
    {
        QFETCH(double, elapsed);
        QFETCH(int, steps);
        QFETCH(double, pending);
        VoiceSpectrumWaveform model = stepCounter();
        model.advance(0, {}, elapsed);
        QCOMPARE(stepsTaken(model), steps);
        QVERIFY2(near(model.pendingSeconds, pending), qPrintable(QString::number(model.pendingSeconds)));
    }

    void sixtyHertzTicksNeverLoseAStep()
    {
        VoiceSpectrumWaveform model = stepCounter();
        for (int tick = 0; tick < 600; ++tick) {
            model.advance(0, {}, 1.0 / 60.0);
            // Six ticks should make exactly five steps, but the sum can come out a hair under a
            // whole step. A remainder that close to 0.02 would mean that rounding had held a step
            // back.
            QVERIFY2(model.pendingSeconds < 0.02 - 1e-9, qPrintable(QStringLiteral("tick %1").arg(tick)));
        }
        QCOMPARE(stepsTaken(model), 500); // 10 s
        QVERIFY(std::abs(model.pendingSeconds) < 1e-9);
    }

    void levelsAreClamped_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("floor");
        QTest::addColumn<double>("stored");
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0 << 0.0;
        // Infinity counts as no sound, not as the loudest one, just like a value that is not a
        // number.
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 0.0 << 0.0;
        QTest::newRow("negative") << -1.0 << 0.0 << 0.0;
        // The stored level is limited to 1 and the starting floor to 0.6. That leaves room above
        // the floor even when the first sound is loud.
        QTest::newRow("above one, floor capped") << 2.0 << 0.6 << 1.0;
        QTest::newRow("quiet") << 0.3 << 0.3 << 0.3;
    }
    void levelsAreClamped()
    {
        QFETCH(double, level);
        QFETCH(double, floor);
        QFETCH(double, stored);
        VoiceSpectrumWaveform model(13);
        // The bands follow the same rule one by one: not a number becomes 0, -3 becomes 0 and 7
        // becomes 1.
        model.advance(level, {std::numeric_limits<double>::quiet_NaN(), -3, 7}, 0.02);
        QVERIFY(near(*model.noiseFloor, floor));
        QCOMPARE(*model.previousLevel, stored);
        QCOMPARE(*model.previousBands, (std::vector<double>{0, 0, 1}));
    }

    // First step at level 1: the floor starts at 0.6, loudness ((1 − 0.62) / 0.4)^1.6.
    void firstLoudStep()
    {
        VoiceSpectrumWaveform model(13);
        const std::vector<double> bars = model.advance(1, {}, 0.02);
        QVERIFY(near(*model.noiseFloor, 0.6));
        // A rising bar covers 0.72 of the way to its target in one step. Loudness is 0.95^1.6 =
        // 0.92121, so the centre gets 0.07 + 0.72 * (0.92121 - 0.07) = 0.68287.
        QVERIFY(near(bars[6], 0.6828698632899735));
        QVERIFY(near(bars[0], 0.4838889043029815));
        QVERIFY(near(bars[12], 0.4838889043029815));
    }

    // Without bands the centre aims at the loudness, the outermost bars at 0.7 of it.
    void shapeWithoutBands()
    {
        VoiceSpectrumWaveform model(13);
        model.noiseFloor = 0;
        const std::vector<double> bars = model.advance(1, {}, 0.02);
        // floor 0.004, peak 1: loudness (0.976 / 0.996)^1.6 = 0.96806555…
        QVERIFY(near(bars[6], 0.7166071982176614));
        // Bars 3 and 9 are halfway out and aim at 0.85 of the loudness: 0.07 + 0.72 * (0.85 *
        // 0.96807 - 0.07) = 0.61206.
        QVERIFY(near(bars[3], 0.612056118485012));
        QVERIFY(near(bars[9], 0.612056118485012));
        QVERIFY(near(bars[0], 0.5075050387523627));
        QVERIFY(near(bars[12], 0.5075050387523627));
    }

    void barsFallByAFifthAndRestAtTheFloor()
    {
        VoiceSpectrumWaveform model(13);
        model.bars.assign(13, 1.0);
        model.bars[0] = 0.07;
        const std::vector<double> bars = model.advance(0, {}, 0.02);
        // Falling is slower than rising: 1 + 0.2 * (0.07 - 1) = 0.814.
        QVERIFY(near(bars[6], 0.814));
        QCOMPARE(bars[0], 0.07);
        for (int i = 0; i < 50; ++i)
            model.advance(0, {}, 0.02);
        for (double bar : model.bars)
            QVERIFY(bar >= 0.07);
    }

    void singleBarIgnoresTheDistance()
    {
        VoiceSpectrumWaveform model(1);
        model.noiseFloor = 0;
        // A lone bar counts as the centre and gets the same height as the middle one of 13.
        QVERIFY(near(model.advance(1, {}, 0.02)[0], 0.7166071982176614));
        VoiceSpectrumWaveform withBands(1);
        withBands.noiseFloor = 0;
        withBands.bandAverage = std::vector<double>{0.1, 0.1};
        // The sample is the first whitened band, which is the strongest: contrast 1.
        QVERIFY(near(withBands.advance(1, {0.5, 0.1}, 0.02)[0], 0.7166071982176614));
    }

    void bandsAreWhitenedAgainstTheirAverage()
    {
        VoiceSpectrumWaveform model(5);
        model.noiseFloor = 0;
        model.bandAverage = std::vector<double>{0.1, 0.1, 0.1};
        const std::vector<double> bars = model.advance(1, {0.5, 0.1, 0.1}, 0.02);
        // The contrasts come to 1, 0.63, 0.26, 0.26 and 0.26, bar 1 lying halfway between the
        // first two bands. With bands the shape is 1 - 0.45 d², d being 0 at the centre and 1 at
        // the ends. Bar 1 therefore beats bar 0: 0.63 * 0.8875 = 0.559 against 1 * 0.55, each
        // times the loudness.
        const std::vector<double> expected{0.4029539590197137, 0.4093141497034498, 0.20082187153659198,
                                           0.18043441098872537, 0.1192720293451256};
        for (std::size_t i = 0; i < expected.size(); ++i)
            QVERIFY2(near(bars[i], expected[i]), qPrintable(QStringLiteral("bar %1: %2").arg(i).arg(bars[i])));
        // The average moves 1/75 of the way to the band in a step: 0.1 + 0.4 / 75 = 0.10533. The
        // other bands equal their averages and stay put.
        QVERIFY(near((*model.bandAverage)[0], 0.10533333333333333));
        QCOMPARE((*model.bandAverage)[1], 0.1);
    }

    void theAverageLearnsOnlyWhileSpeaking()
    {
        VoiceSpectrumWaveform model(5);
        model.bandAverage = std::vector<double>{0.1, 0.1, 0.1};
        // The floor starts at this very level, so the sound does not count as speech and the
        // average must keep its values.
        model.advance(0.3, {0.5, 0.1, 0.1}, 0.02); // first step: loudness 0
        QCOMPARE(*model.bandAverage, (std::vector<double>{0.1, 0.1, 0.1}));
    }

    void aNewBandCountRestartsAverageAndInterpolation()
    {
        VoiceSpectrumWaveform model(5);
        model.noiseFloor = 0;
        model.advance(1, {0.9, 0.1, 0.1}, 0.02);
        const std::vector<double> next{0.2, 0.7};
        // Two steps with two bands after a step with three. Values cannot be blended between
        // different counts, so both steps use the new bands as they are.
        model.advance(1, next, 0.04);
        QCOMPARE(*model.bandAverage, next); // restarted from the current bands, loud or not
        QCOMPARE(*model.previousBands, next);
        // A call without bands also forgets the previous ones, so later bands are not blended with
        // stale values.
        model.advance(1, {}, 0.02);
        QVERIFY(!model.previousBands);
    }

    void levelIsInterpolatedAcrossSteps()
    {
        VoiceSpectrumWaveform model(13);
        // No time passes, so no step runs and the floor is still unset. The previous level is then
        // put in by hand as the start of the ramp.
        model.advance(0, {}, 0.0);
        model.previousLevel = 0.0;
        model.advance(1, {}, 0.04); // steps at 0.5 then 1
        // The first step sets the floor to 0.5. The second moves it 0.004 of the way to 1: 0.5 +
        // 0.004 * 0.5 = 0.502.
        QVERIFY(near(*model.noiseFloor, 0.502));
        QCOMPARE(model.peak, 1.0);
    }
};

#include "VoiceWaveformTest.moc"
VELOR_TEST(VoiceSpectrumWaveformTest)
