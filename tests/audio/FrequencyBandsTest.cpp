// Per-buffer analysis: the band layout and the spectrum, checked against an independent
// computation in numpy; the level, the mono copy and the analyser's front end.
#include "audio/AudioRecorder.h"
#include "audio/FFTAnalyzer.h"
#include "audio/FrequencyBands.h"

#include "support/TestRegistry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <cmath>
#include <numbers>

namespace {

// The reference (band_levels_reference.py): the same definitions written with numpy.

std::vector<float> tone(double frequency, double rate, std::size_t frames, double amplitude, double phase = 0.3)
{
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] = float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / rate + phase));
    return samples;
}

// The view takes the vector's own pointer, so the vector must outlive it. Samples are interleaved:
// 2048 of them with 2 channels make 1024 frames. A channel count of 0 or less divides by 1 here.
PCMBufferView view(const std::vector<float> &samples, int channels, double rate = 48000)
{
    return PCMBufferView{samples.data(), channels, samples.size() / std::size_t(channels > 0 ? channels : 1), rate};
}

} // namespace

class FrequencyBandsTest : public QObject {
    Q_OBJECT

    QJsonObject m_reference;
    std::vector<float> m_tone = tone(1000, 48000, 1024, 0.5);

private Q_SLOTS:
    // Runs once before the tests and fills m_reference with the script's layouts and bands. A
    // QSKIP here skips the whole class, including the tests that need no reference.
    void initTestCase()
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
            QSKIP("SKIPPED LOUDLY: /usr/bin/python3 is missing (install python3-numpy): no numpy reference");
        QJsonArray samples;
        for (float sample : m_tone)
            samples.append(double(sample));
        // The reply is looked up by rate, so a rate added to the rows of layoutMatchesReference
        // must be added here too; otherwise its lookup ends in an empty array.
        const QJsonObject request{{QStringLiteral("rates"), QJsonArray{48000, 44100, 8000, 16000}},
                                  {QStringLiteral("samples"), samples},
                                  {QStringLiteral("rate"), 48000}};
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(VELOR_SOURCE_DIR "/tests/audio/band_levels_reference.py")});
        QVERIFY(python.waitForStarted());
        python.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
        // Ends the script's standard input; a reader waiting for that end would otherwise sit
        // there until the wait below fails.
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(30000));
        // Python's import error carries this text. Other failures go on to the exit code check and
        // fail the run instead of skipping it.
        if (python.exitCode() != 0 && python.readAllStandardError().contains("No module named"))
            QSKIP("SKIPPED LOUDLY: numpy is missing (install python3-numpy): no numpy reference");
        QCOMPARE(python.exitCode(), 0);
        m_reference = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        QVERIFY(!m_reference.isEmpty());
    }

    void layoutMatchesReference_data()
    {
        QTest::addColumn<int>("rate");
        QTest::newRow("48 kHz") << 48000;
        QTest::newRow("44.1 kHz") << 44100;
        QTest::newRow("16 kHz") << 16000;
        QTest::newRow("8 kHz") << 8000;
    }

    void layoutMatchesReference()
    {
        QFETCH(int, rate);
        const QJsonArray expected = m_reference.value(QStringLiteral("layouts")).toObject().value(QString::number(rate)).toArray();
        const std::vector<FrequencyBands::Band> bands = FrequencyBands::layout(float(rate));
        QCOMPARE(int(bands.size()), 13);
        QCOMPARE(expected.size(), 13);
        for (int i = 0; i < 13; ++i) {
            const QJsonArray band = expected.at(i).toArray();
            QCOMPARE(bands[std::size_t(i)].lo, band.at(0).toInt());
            QCOMPARE(bands[std::size_t(i)].hi, band.at(1).toInt());
            QVERIFY2(std::fabs(bands[std::size_t(i)].tiltDB - band.at(2).toDouble()) < 1e-4, qPrintable(QString::number(i)));
        }
    }

    // The tables as the HUD was tuned with them.
    void knownLayouts()
    {
        const std::vector<FrequencyBands::Band> at48 = FrequencyBands::layout(48000);
        // Each range is half open and starts where the one before it ended, so no bin is counted
        // twice or left out. A bin is 48000 / 1024 = 46.875 Hz wide, which puts the bands between
        // about 469 and 4969 Hz.
        const QList<QPair<int, int>> ranges48{{10, 12}, {12, 15}, {15, 18}, {18, 21}, {21, 25}, {25, 30}, {30, 36},
                                              {36, 43}, {43, 52}, {52, 62}, {62, 74}, {74, 89}, {89, 106}};
        for (int i = 0; i < 13; ++i)
            QCOMPARE(qMakePair(at48[std::size_t(i)].lo, at48[std::size_t(i)].hi), ranges48[i]);
        // The tilt rises by the same step from band to band: 1.15 + 12 × 2.30 = 28.75 ties the
        // first value, one step and the last together.
        QVERIFY(std::fabs(at48.front().tiltDB - 1.15f) < 0.01f);
        QVERIFY(std::fabs(at48[1].tiltDB - at48[0].tiltDB - 2.30f) < 0.01f);
        QVERIFY(std::fabs(at48.back().tiltDB - 28.75f) < 0.01f);

        // Bins are narrower at a lower rate (44100 / 1024 is about 43.07 Hz), so the same
        // frequencies land on higher bin numbers: the top bound moves from 106 to 116.
        const std::vector<FrequencyBands::Band> at441 = FrequencyBands::layout(44100);
        QCOMPARE(qMakePair(at441.front().lo, at441.front().hi), qMakePair(11, 13));
        QCOMPARE(qMakePair(at441.back().lo, at441.back().hi), qMakePair(97, 116));

        // The usual top of nearly 5 kHz lies above half of 8 kHz, so the layout ends lower here:
        // bin 460 at 7.8125 Hz each is about 3594 Hz, under the limit of 4000 Hz.
        QCOMPARE(qMakePair(FrequencyBands::layout(8000).back().lo, FrequencyBands::layout(8000).back().hi), qMakePair(395, 460));
        // A rate of 0 or NaN gives the 48 kHz layout, not an empty or broken one.
        QCOMPARE(FrequencyBands::layout(0), at48);
        QCOMPARE(FrequencyBands::layout(std::nanf("")), at48);
    }

    void toneMatchesReference()
    {
        const QJsonArray expected = m_reference.value(QStringLiteral("bands")).toArray();
        FFTAnalyzer analyzer(48000);
        const FrequencyBands::Values values = analyzer.bands(m_tone.data(), m_tone.size());
        QCOMPARE(expected.size(), 13);
        int loudest = 0;
        for (int i = 0; i < 13; ++i) {
            QVERIFY2(std::fabs(values[std::size_t(i)] - expected.at(i).toDouble()) < 2e-4,
                     qPrintable(QStringLiteral("band %1: %2 vs %3").arg(i).arg(values[std::size_t(i)]).arg(expected.at(i).toDouble())));
            if (values[std::size_t(i)] > values[std::size_t(loudest)])
                loudest = i;
        }
        // 1 kHz is bin 21.3 at 48 kHz, in band 4 (bins 21…24): the tone is where it belongs.
        QCOMPARE(loudest, 4);
        QVERIFY(values[4] > 0.9f);
    }

    void silenceAndShortInput()
    {
        FFTAnalyzer analyzer(48000);
        const std::vector<float> silence(1024, 0.0f);
        QCOMPARE(analyzer.bands(silence.data(), silence.size()), FrequencyBands::Values{});
        // The analyser does not pad: 1000 frames are short of 1024 and give the same result as
        // silence. Padding belongs to bufferBands, which answers a view without samples in the
        // same way.
        QCOMPARE(analyzer.bands(m_tone.data(), 1000), FrequencyBands::Values{});
        QCOMPARE(AudioRecorder::bufferBands(PCMBufferView{}, analyzer), FrequencyBands::Values{});
    }

    // A short buffer is zero-padded at the front; a long one is analysed on its last 1024 frames;
    // channels are averaged.
    void bufferFrontEnd()
    {
        FFTAnalyzer analyzer(48000);
        const std::vector<float> half = tone(1500, 48000, 512, 0.4);
        std::vector<float> padded(512, 0.0f);
        padded.insert(padded.end(), half.begin(), half.end());
        QCOMPARE(AudioRecorder::bufferBands(view(half, 1), analyzer), analyzer.bands(padded.data(), padded.size()));

        const std::vector<float> longBuffer = tone(700, 48000, 4096, 0.3);
        QCOMPARE(AudioRecorder::bufferBands(view(longBuffer, 1), analyzer),
                 analyzer.bands(longBuffer.data() + 3072, 1024));

        // The right channel is silent, so the average is half the left. Taking one channel alone,
        // or the louder one as monoCopy does, would give other bands. The tolerance allows for
        // averaging that rounds differently.
        std::vector<float> stereo;
        std::vector<float> average;
        for (float sample : m_tone) {
            stereo.push_back(sample);
            stereo.push_back(0.0f);
            average.push_back(sample / 2.0f);
        }
        const FrequencyBands::Values fromStereo = AudioRecorder::bufferBands(view(stereo, 2), analyzer);
        const FrequencyBands::Values fromAverage = analyzer.bands(average.data(), average.size());
        for (int i = 0; i < 13; ++i)
            QVERIFY(std::fabs(fromStereo[std::size_t(i)] - fromAverage[std::size_t(i)]) < 1e-5f);
    }

    // The level runs in a straight line from -56 dBFS at 0 to 0 dBFS at 1: (-28 + 56) / 56 = 0.5.
    // Values outside are clamped, so -60 dBFS gives 0. A full-scale sine has an RMS of sqrt(0.5),
    // about -3.01 dB, hence a level near 0.946.
    void level_data()
    {
        QTest::addColumn<double>("value"); // every sample; NaN: a full-scale sine
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("expected");
        QTest::newRow("silence") << 0.0 << 1 << 0.0;
        QTest::newRow("-60 dBFS") << std::pow(10.0, -60.0 / 20) << 1 << 0.0;
        QTest::newRow("-28 dBFS") << std::pow(10.0, -28.0 / 20) << 1 << 0.5;
        QTest::newRow("0 dBFS") << 1.0 << 1 << 1.0;
        QTest::newRow("above full scale") << 1.5 << 2 << 1.0;
        QTest::newRow("-28 dBFS stereo") << std::pow(10.0, -28.0 / 20) << 2 << 0.5;
        QTest::newRow("full-scale sine") << std::nan("") << 1 << (20 * std::log10(std::sqrt(0.5)) + 56) / 56;
    }

    void level()
    {
        QFETCH(double, value);
        QFETCH(int, channels);
        QFETCH(double, expected);
        // 4800 frames hold exactly 100 periods of 1 kHz, so no partial wave skews the RMS.
        const std::vector<float> samples = std::isnan(value) ? tone(1000, 48000, 4800, 1.0, 0.0)
                                                             : std::vector<float>(std::size_t(960 * channels), float(value));
        QVERIFY(std::fabs(AudioRecorder::level(view(samples, channels)) - expected) < 1e-3);
        // Without frames the level is 0 and not NaN, for a default view as well as for a valid
        // pointer with a frame count of 0.
        QCOMPARE(AudioRecorder::level(PCMBufferView{}), 0.0);
        QCOMPARE(AudioRecorder::level(PCMBufferView{samples.data(), channels, 0, 48000}), 0.0);
    }

    // From a frame with several channels the sample of greatest magnitude is taken with its sign,
    // the lower channel winning a tie, and then limited: 1.2 becomes 1. A single channel is not
    // limited, so 1.2 stays 1.2.
    void monoCopy_data()
    {
        QTest::addColumn<QList<float>>("frame");
        QTest::addColumn<float>("expected");
        QTest::newRow("louder right keeps its sign") << QList<float>{0.5f, -0.8f} << -0.8f;
        QTest::newRow("tie: the lower channel") << QList<float>{0.5f, -0.5f} << 0.5f;
        QTest::newRow("clamped") << QList<float>{1.2f, 0.0f} << 1.0f;
        QTest::newRow("one channel is copied as is") << QList<float>{1.2f} << 1.2f;
        QTest::newRow("three channels") << QList<float>{0.1f, -0.2f, 0.3f} << 0.3f;
    }

    void monoCopy()
    {
        QFETCH(QList<float>, frame);
        QFETCH(float, expected);
        const std::vector<float> samples(frame.begin(), frame.end());
        float out[4] = {};
        // The last argument is the room in out, in frames: with 4 the single frame is written and
        // counted, with 0 the count is 0.
        QCOMPARE(AudioRecorder::monoCopy(view(samples, int(samples.size())), out, 4), std::size_t(1));
        QCOMPARE(out[0], expected);
        QCOMPARE(AudioRecorder::monoCopy(view(samples, int(samples.size())), out, 0), std::size_t(0));
    }
};

VELOR_TEST(FrequencyBandsTest)
#include "FrequencyBandsTest.moc"
