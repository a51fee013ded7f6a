/*
 * Checks the dictation denoiser against a second implementation and at the limits where it must
 * leave audio alone. The reference is a numpy script run as a separate process; samples travel to
 * it and back through temporary files and are compared one by one. The other tests build signals
 * in memory, wrap them in a PCM buffer, let process() change the buffer in place and read the
 * samples back. Its return value says whether it acted, which depends on format, length and
 * estimated SNR. The last two tests call denoise() directly and so skip those conditions.
 */
#include "audio/DictationDenoiser.h"

#include "AudioTestSignals.h"
#include "support/TestRegistry.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

namespace {

// The denoiser written again, independently, with numpy's FFT: reads 16-bit samples from argv[1],
// writes the denoised samples to argv[2] and prints the SNR estimate.
const char *const numpyReference = R"PY(
import sys
import numpy as np

def estimate_snr(x):
    n = len(x)
    if n < 320:
        return 0.0
    frames = x[: (n // 320) * 320].astype(np.float64).reshape(-1, 320)
    rms = np.sqrt((frames ** 2).sum(axis=1) / 320) / 32768
    kept = np.sort(rms[rms >= 0.00003])
    if len(kept) == 0:
        return float("inf")
    c = len(kept)
    p10 = kept[min(c - 1, int(np.floor(0.1 * c)))]
    p95 = kept[min(c - 1, int(np.floor(0.95 * c)))]
    if p95 < 0.0001:
        return float("inf")
    return 20 * np.log10((p95 + 1e-7) / (p10 + 1e-7))

def denoise(x, floor_db):
    n = len(x)
    if n < 4800:
        return x.copy()
    floor = 10 ** (floor_db / 20)
    win = np.sqrt(0.5 - 0.5 * np.cos(np.arange(512) * 2 * np.pi / 512))
    length = n + 1024
    padded = np.zeros(length, dtype=np.float32)
    padded[512:512 + n] = x.astype(np.float32) / np.float32(32768)
    g = (length - 512) // 256
    power = np.zeros((g + 1, 257), dtype=np.float32)
    for j in range(g + 1):
        spectrum = np.fft.fft(padded[256 * j:256 * j + 512].astype(np.float64) * win)[:257]
        p = spectrum.real ** 2 + spectrum.imag ** 2
        if j > 0:
            p = 0.486582880967408 * p + 0.513417119032592 * power[j - 1].astype(np.float64)
        power[j] = p
    blocks = (g + 5) // 5
    noise = np.zeros((blocks, 257), dtype=np.float32)
    for k in range(blocks):
        c = min(5 * k + 2, g)
        lo, hi = max(c - 94, 0), min(c + 94, g)
        used = power[lo:hi + 1:2]
        count = used.shape[0]
        rank = min(count - 1, int(np.floor(count * 0.2)))
        noise[k] = np.sort(used, axis=0)[rank].astype(np.float64) * 1.3 + 1e-14
    gain_prev = np.ones(257)
    post_prev = np.ones(257)
    acc = np.zeros(length, dtype=np.float32)
    for t in range((length - 512) // 128 + 1):
        o = 128 * t
        row = min(min(o // 256, g) // 5, blocks - 1)
        spectrum = np.fft.fft(padded[o:o + 512].astype(np.float64) * win)
        post = (spectrum.real[:257] ** 2 + spectrum.imag[:257] ** 2) / noise[row].astype(np.float64)
        prior = 0.06000000000000005 * np.maximum(post - 1, 0) + 0.94 * gain_prev * gain_prev * post_prev
        gain = prior / (prior + 1)
        gain = np.where(gain <= floor, floor, gain)
        gain_prev, post_prev = gain, post
        y = np.fft.ifft(spectrum * np.concatenate([gain, gain[255:0:-1]])).real
        acc[o:o + 512] = acc[o:o + 512].astype(np.float64) + y * win
    v = np.floor(acc[512:512 + n].astype(np.float64) * 0.5 * 32768 + 0.5)
    return np.clip(v, -32768, 32767).astype(np.int16)

x = np.fromfile(sys.argv[1], dtype="<i2")
denoise(x, float(sys.argv[3])).astype("<i2").tofile(sys.argv[2])
print(repr(float(estimate_snr(x))))
)PY";

// Asks for a capacity of at least one frame, so an empty vector does not request a zero-sized
// buffer, while the frame length still records the real count. Only channel 0 is filled. The
// explicit move is needed because the buffer is returned out of its wrapper and not as a plain
// local.
PCMBuffer int16Buffer(const std::vector<std::int16_t> &samples, PCMFormat format = PCMFormat::int16Mono16k())
{
    auto buffer = PCMBuffer::make(format, quint32(std::max<std::size_t>(samples.size(), 1)));
    std::copy(samples.begin(), samples.end(), buffer->int16Channel(0));
    buffer->setFrameLength(quint32(samples.size()));
    return std::move(*buffer);
}

// Copies as many samples as the frame length says, not the capacity. The result is independent of
// the buffer, so it can be compared after process() has changed the samples in place.
std::vector<std::int16_t> samplesOf(const PCMBuffer &buffer)
{
    return {buffer.int16Channel(0), buffer.int16Channel(0) + buffer.frameLength()};
}

// Steady noise: the SNR estimate is near 0 dB, so the denoiser acts.
std::vector<std::int16_t> hiss(std::size_t count, double level = 0.02)
{
    AudioTestSignals::Hiss noise(level, 11);
    std::vector<float> samples(count);
    for (float &s : samples)
        s = float(noise());
    return AudioTestSignals::toInt16(samples);
}

// The result is in 16-bit sample steps, not relative to full scale, so it suits ratios and
// comparisons between two signals. The vector must not be empty, as zero divided by zero gives
// NaN.
double rms(const std::vector<std::int16_t> &samples)
{
    double sum = 0;
    for (const std::int16_t s : samples)
        sum += double(s) * s;
    return std::sqrt(sum / double(samples.size()));
}

} // namespace

class DictationDenoiserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The three signals cover different paths: speech whose level changes over time, the shortest
    // length that is processed (0.3 s is 4800 samples at 16 kHz), and output that has to be
    // clamped.
    void matchesIndependentReference_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("noisy dictation, 1.3 s") << "speech";
        QTest::newRow("hiss, exactly 0.3 s") << "hiss";
        QTest::newRow("full-scale bursts") << "loud";
    }

    // Runs the same samples through numpy and through the denoiser, then compares first the SNR
    // estimate and then each sample. A missing interpreter or numpy skips the test; other script
    // errors fail it.
    void matchesIndependentReference()
    {
        QFETCH(QString, fixture);
        // Debian's interpreter, the one python3-numpy belongs to, when there is one.
        QString interpreter = QStringLiteral("/usr/bin/python3");
        if (!QFileInfo::exists(interpreter))
            interpreter = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (interpreter.isEmpty())
            QSKIP("python3 is not installed (scripts/test installs it with numpy)");
        std::vector<std::int16_t> x;
        if (fixture == QLatin1String("speech")) {
            x = AudioTestSignals::toInt16(AudioTestSignals::speechLike(16000, 1.3, 0.04));
        } else if (fixture == QLatin1String("hiss")) {
            x = hiss(4800);
        } else {
            // Square bursts at full scale over noise: the resynthesis overshoots and must clamp.
            x = hiss(24000, 0.2);
            // Blocks of 2000 samples alternate between hiss and a square wave that flips every 20
            // samples. Sample 2000 is in block 1 and 2000 / 20 = 100 is even, so it becomes
            // -32768; sample 2020 gives 101 and becomes 32767. 24000 samples hold six such bursts.
            for (std::size_t i = 0; i < x.size(); ++i) {
                if ((i / 2000) % 2 == 1)
                    x[i] = (i / 20) % 2 ? 32767 : -32768;
            }
        }
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.s16"));
        const QString out = dir.filePath(QStringLiteral("out.s16"));
        // The samples are written as raw memory, two bytes each. The script reads them as
        // little-endian, so this relies on a little-endian machine.
        QVERIFY(AudioTestSignals::writeFile(in, QByteArray(reinterpret_cast<const char *>(x.data()), qsizetype(x.size() * 2))));
        QProcess python;
        // After -c, Python passes the remaining arguments to the script, so argv[1] is the input,
        // argv[2] the output and argv[3] the gain floor in dB. The floor must match the -18 given
        // to process() below.
        python.start(interpreter, {QStringLiteral("-c"), QString::fromUtf8(numpyReference), in, out,
                                                 QStringLiteral("-18")});
        // Also false when the interpreter could not be started, so the exit code below is read
        // only after a real run.
        QVERIFY(python.waitForFinished(60000));
        if (python.exitCode() != 0 && python.readAllStandardError().contains("No module named 'numpy'"))
            QSKIP("numpy is not installed (scripts/test installs python3-numpy)");
        QCOMPARE(python.exitCode(), 0);
        // The script prints the repr of a float, which has enough digits to give back the same
        // double. That is what makes the tolerance of 1e-9 below meaningful.
        const double referenceSNR = python.readAllStandardOutput().trimmed().toDouble();
        QFile result(out);
        QVERIFY(result.open(QIODevice::ReadOnly));
        const QByteArray bytes = result.readAll();
        // The loop below reads x.size() samples through a bare pointer into `bytes`, so the length
        // has to be confirmed first and `bytes` has to stay alive.
        QCOMPARE(bytes.size(), qsizetype(x.size() * 2));
        const auto *expected = reinterpret_cast<const std::int16_t *>(bytes.constData());

        const double snr = DictationDenoiser::estimateSNR(x);
        QVERIFY2(std::abs(snr - referenceSNR) < 1e-9, qPrintable(QStringLiteral("%1 vs %2").arg(snr).arg(referenceSNR)));
        // A precondition for the comparison: at 20 dB or more, process() would pass the signal
        // through and there would be nothing to compare.
        QVERIFY(snr < 20);
        auto buffer = int16Buffer(x);
        QVERIFY(DictationDenoiser::process(buffer, -18, 20));
        const auto y = samplesOf(buffer);
        // Two FFTs round differently in the last bits; a sample may land one step apart.
        int differing = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const int difference = std::abs(int(y[i]) - int(expected[i]));
            QVERIFY2(difference <= 1, qPrintable(QStringLiteral("sample %1: %2 vs %3").arg(i).arg(y[i]).arg(expected[i])));
            differing += difference;
        }
        // Each difference is 0 or 1 by now, so the sum is the number of samples that differ. One
        // in a thousand may: 4 for the 4800 samples of hiss and 24 for the 24000 of the bursts.
        QVERIFY2(differing <= int(x.size() / 1000), qPrintable(QString::number(differing)));
        // Without this, two implementations that both returned their input would pass.
        QVERIFY(y != x);
    }

    // Both limits are inclusive. At 16 kHz, 4800 samples are 0.3 s and 960000 are 60 s; one sample
    // less or more leaves the buffer unprocessed.
    void lengthLimits_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("processed");
        QTest::newRow("4799") << 4799 << false;
        QTest::newRow("4800") << 4800 << true;
        QTest::newRow("960000") << 960000 << true;
        QTest::newRow("960001") << 960001 << false;
    }

    void lengthLimits()
    {
        QFETCH(int, count);
        QFETCH(bool, processed);
        const auto x = hiss(std::size_t(count));
        auto buffer = int16Buffer(x);
        QCOMPARE(DictationDenoiser::process(buffer, -18, 20), processed);
        QCOMPARE(buffer.frameLength(), quint32(count));
        // Ties the return value to the samples: they differ when process() reports true and are
        // identical when it reports false.
        QCOMPARE(samplesOf(buffer) != x, processed);
    }

    void snrEstimate_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<double>("expected");
        const double infinity = std::numeric_limits<double>::infinity();
        // The signal has 319 samples, one short of a 320-sample frame, so there is no frame to
        // measure and the estimate is 0 rather than infinity.
        QTest::newRow("too short") << "short" << 0.0;
        QTest::newRow("digital silence") << "silence" << infinity;
        QTest::newRow("below 0.00003 everywhere") << "faint" << infinity;
        QTest::newRow("loudest frames below 0.0001") << "quiet" << infinity;
        // With 30 quiet and 70 loud frames sorted by level, the 10th percentile is entry 10, a
        // frame at 300, and the 95th is entry 95, a frame at 3000. The ratio of ten gives just
        // under 20 dB because of the small term added to both. The loud frames are negative, so
        // the sign must not matter.
        QTest::newRow("two levels") << "levels" << 20 * std::log10((3000.0 / 32768 + 1e-7) / (300.0 / 32768 + 1e-7));
    }

    void snrEstimate()
    {
        QFETCH(QString, signal);
        QFETCH(double, expected);
        std::vector<std::int16_t> x;
        if (signal == QLatin1String("short"))
            x.assign(319, 1000);
        else if (signal == QLatin1String("silence"))
            x.assign(16000, 0);
        else if (signal == QLatin1String("faint"))
            x.assign(16000, 0), x[5] = 10; // one frame at RMS 0.000017
        else if (signal == QLatin1String("quiet"))
            x.assign(16000, 2); // RMS 0.00006
        else {
            // Frames of constant magnitude: 30 at 300, 70 at 3000.
            for (int frame = 0; frame < 100; ++frame)
                x.insert(x.end(), 320, std::int16_t(frame < 30 ? 300 : -3000));
        }
        const double snr = DictationDenoiser::estimateSNR(x);
        // Infinity needs its own check: subtracting infinity from infinity gives NaN, and the
        // tolerance test would then fail for a correct estimate.
        if (std::isinf(expected))
            QVERIFY(std::isinf(snr) && snr > 0);
        else
            QVERIFY2(std::abs(snr - expected) < 1e-9, qPrintable(QString::number(snr)));
        // Signals with an infinite estimate must come out unchanged. The size condition makes sure
        // the refusal is due to the SNR and not to the length limit.
        if (std::isinf(expected) && x.size() >= 4800) {
            auto buffer = int16Buffer(x);
            QVERIFY(!DictationDenoiser::process(buffer, -18, 20));
            QCOMPARE(samplesOf(buffer), x);
        }
    }

    // The threshold is strict: an SNR equal to it passes through.
    void thresholdIsStrict()
    {
        // The threshold is taken from the signal's own estimate, so the equal case is hit exactly
        // and does not depend on a number written down here.
        const auto x = AudioTestSignals::toInt16(AudioTestSignals::speechLike(16000, 1, 0.01));
        const double snr = DictationDenoiser::estimateSNR(x);
        auto atThreshold = int16Buffer(x);
        QVERIFY(!DictationDenoiser::process(atThreshold, -18, snr));
        QCOMPARE(samplesOf(atThreshold), x);
        auto below = int16Buffer(x);
        // A threshold just 0.01 dB above the estimate is enough for the denoiser to act, which
        // shows the first refusal came from the comparison alone.
        QVERIFY(DictationDenoiser::process(below, -18, snr + 0.01));
    }

    // Each kind departs from 16 kHz mono 16-bit audio in one property: the sample rate, the
    // channel count or the sample type.
    void otherFormatsPassThrough_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("44.1 kHz") << 0;
        QTest::newRow("stereo") << 1;
        QTest::newRow("float") << 2;
    }

    void otherFormatsPassThrough()
    {
        QFETCH(int, kind);
        // Hiss of this length is processed in the accepted format, so a refusal below can only
        // come from the format.
        const auto x = hiss(16000);
        PCMFormat format = PCMFormat::int16Mono16k();
        if (kind == 0)
            format.sampleRate = 44100;
        else if (kind == 1)
            format.channelCount = 2;
        else
            format = *PCMFormat::standard(16000, 1);
        auto buffer = *PCMBuffer::make(format, 16000);
        buffer.setFrameLength(16000);
        // A float buffer has no 16-bit channel and the pointer is null. That row therefore checks
        // only the return value, while the others also check that channel 0 is unchanged.
        if (buffer.int16Channel(0))
            std::copy(x.begin(), x.end(), buffer.int16Channel(0));
        QVERIFY(!DictationDenoiser::process(buffer, -18, 20));
        if (buffer.int16Channel(0))
            QVERIFY(std::equal(x.begin(), x.end(), buffer.int16Channel(0)));
    }

    // Pure noise is pulled down to about the floor and no further: -18 dB keeps 12.6 % of the level.
    void floorBoundsTheGain()
    {
        const auto x = hiss(48000, 0.05);
        const auto y = DictationDenoiser::denoise(x, -18);
        QCOMPARE(y.size(), x.size());
        const double ratio = rms(y) / rms(x);
        // A floor of -18 dB is a factor of 10^(-18/20), about 0.126. The lower bound sits just
        // below it because the gain may not fall under the floor; the upper bound leaves room for
        // moments where the gain stays above it.
        QVERIFY2(ratio >= 0.12 && ratio < 0.3, qPrintable(QString::number(ratio)));
        // At -30 dB the factor is about 0.032, so more noise has to go. This proves that the floor
        // argument has an effect and is not a fixed value.
        const auto deeper = DictationDenoiser::denoise(x, -30);
        QVERIFY(rms(deeper) < rms(y));
    }

    void speechSurvivesNoiseGoes()
    {
        const auto clean = AudioTestSignals::toInt16(AudioTestSignals::speechLike(16000, 3, 0));
        const auto noisy = AudioTestSignals::toInt16(AudioTestSignals::speechLike(16000, 3, 0.02));
        const auto y = DictationDenoiser::denoise(noisy, -18);
        // Both SNR values are measured against the version made without noise, so damage to the
        // speech counts as much as remaining noise. The denoised signal has to be more than 3 dB
        // closer to it than the noisy one.
        QVERIFY(AudioTestSignals::snrDB(clean, y, 0) > AudioTestSignals::snrDB(clean, noisy, 0) + 3);
    }
};

VELOR_TEST(DictationDenoiserTest)
#include "DictationDenoiserTest.moc"
